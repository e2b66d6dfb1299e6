# The standard application and main window: a library of its own, since it builds on the packer
# and menu items of layout/, which in turn take icons from the program's resources here.
add_library(standard_app STATIC
	StandardApp.cpp
)
target_include_directories(standard_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(standard_app PUBLIC app_frame layout kits)
set_target_properties(standard_app PROPERTIES CXX_VISIBILITY_PRESET hidden)
kits_add_test(standard_app_tests SOURCES tests/StandardAppTest.cpp LIBS standard_app)
