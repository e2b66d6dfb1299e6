// app_info: what the application (and later the roster) tells about a running program.
#pragma once

#include <kernel/OS.h>
#include <storage/EntryRef.h>
#include <storage/StorageDefs.h>

#include <cstring>

struct app_info
{
	app_info() : thread(-1), team(-1), port(-1), flags(0)
	{
		memset(signature, 0, sizeof signature);
	}

	thread_id thread;
	team_id team;
	port_id port;
	uint32 flags;
	entry_ref ref; // the program's executable file
	char signature[B_MIME_TYPE_LENGTH];
};
