# Shared test fixtures: a private virtual X server for the X11 tests.
target_sources(kits_testing PRIVATE
	testing/XvfbServer.cpp
)
