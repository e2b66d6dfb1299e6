# Sources and tests of the application frame.
target_sources(app_frame PRIVATE
	placeholder.cpp
)
