# Kernel: program images and add-ons.
target_sources(kits PRIVATE
	kernel/Image.cpp
)
list(APPEND kernel_TEST_SOURCES
	kernel/tests/ImageTest.cpp
)
