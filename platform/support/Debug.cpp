/*
 * Writes a message, null included, to stderr and then aborts.
 */
#include <support/Debug.h>

#include <cstdio>
#include <cstdlib>

void
debugger(const char* message)
{
	fprintf(stderr, "debugger: %s\n", message ? message : "(no message)");
	fflush(stderr);
	abort();
}
