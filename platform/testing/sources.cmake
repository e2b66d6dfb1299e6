# Shared test fixtures: a private virtual X server for the X11 tests, and an application on a
# private headless screen driven like a user.
target_sources(kits_testing PRIVATE
	testing/HeadlessApp.cpp
	testing/XvfbServer.cpp
)
