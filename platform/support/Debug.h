// Programming-error stops.
//
// debugger() prints its message to standard error and aborts: the platform's "enter the
// debugger" becomes a core dump with the broken rule named in it.
#pragma once

#include <support/SupportDefs.h>

[[noreturn]] void debugger(const char* message);

#define ASSERT_WITH_MESSAGE(expr, message) \
	do { \
		if (!(expr)) \
			debugger(message); \
	} while (0)
