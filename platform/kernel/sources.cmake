# Kernel: threads with full names, counting semaphores, clocks.
target_sources(kits PRIVATE
	kernel/Semaphore.cpp
	kernel/Thread.cpp
	kernel/Time.cpp
)
list(APPEND kernel_TEST_SOURCES
	kernel/tests/DebuggerTest.cpp
	kernel/tests/SemaphoreTest.cpp
	kernel/tests/ThreadTest.cpp
)
