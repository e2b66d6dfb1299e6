# Message and type naming.
target_sources(app_frame PRIVATE
	placeholder.cpp
)
