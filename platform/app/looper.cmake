# Handlers, loopers, filters, messengers, invokers, the application, message runners.
target_sources(kits PRIVATE
	app/Application.cpp
	app/Handler.cpp
	app/Invoker.cpp
	app/Looper.cpp
	app/LooperRegistry.cpp
	app/MessageDelivery.cpp
	app/MessageFilter.cpp
	app/MessageQueue.cpp
	app/MessageRunner.cpp
	app/Messenger.cpp
)
list(APPEND app_TEST_SOURCES
	app/tests/ApplicationTest.cpp
	app/tests/HandlerTest.cpp
	app/tests/InvokerTest.cpp
	app/tests/LooperFilterTest.cpp
	app/tests/LooperQuitTest.cpp
	app/tests/LooperReplyTest.cpp
	app/tests/LooperThreadingTest.cpp
	app/tests/MessageRunnerTest.cpp
	app/tests/MessengerTest.cpp
)
