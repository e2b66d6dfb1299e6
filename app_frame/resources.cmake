# The program's own resources.
target_sources(app_frame PRIVATE
	AppResources.cpp
)
