// Program images: the executable, the shared libraries and the add-ons a process has loaded.
//
// get_next_image_info walks what the dynamic loader has mapped, in load order: the executable
// first (its path from /proc/self/exe), then each library and add-on with a file behind it
// (the kernel's vDSO is left out). An image keeps its id while it stays loaded; ids are never
// reused within a process.
//
// load_add_on opens a shared object with RTLD_NOW | RTLD_LOCAL: its symbols serve only itself,
// so two add-ons defining the same global names never bind to each other or to the host (the
// program images exporting nothing but their entry points make this complete). Loading a file
// that is already loaded gives its id again and counts; each load_add_on is undone by one
// unload_add_on. get_image_symbol looks only at the symbols the image itself defines and
// exports, never at its dependencies. unload_add_on must not run while threads still execute
// code of the image.
//
// All calls are thread-safe.
#pragma once

#include <kernel/OS.h>
#include <storage/StorageDefs.h>

typedef int32 image_id;

typedef enum
{
	B_APP_IMAGE = 1,
	B_LIBRARY_IMAGE,
	B_ADD_ON_IMAGE,
	B_SYSTEM_IMAGE,
} image_type;

// Symbol kinds of get_image_symbol.
#define B_SYMBOL_TYPE_DATA 0x1
#define B_SYMBOL_TYPE_TEXT 0x2
#define B_SYMBOL_TYPE_ANY 0x5

typedef struct
{
	image_id id;
	image_type type;
	int32 sequence;   // load order within the process
	int32 init_order; // the same
	void (*init_routine)();
	void (*term_routine)();
	dev_t device; // of the image's file (the platform's device id)
	ino_t node;
	char name[B_PATH_NAME_LENGTH]; // the path of the image's file
	void* text;                    // the first loaded segment that executes, and its size
	void* data;                    // the first writable loaded segment, and its size
	int32 text_size;
	int32 data_size;
	int32 api_version;
	int32 abi;
} image_info;

// `team` 0 or current_team(); start with *cookie = 0. B_BAD_VALUE at the end of the list,
// B_BAD_TEAM_ID for another process.
status_t get_next_image_info(team_id team, int32* cookie, image_info* info);
status_t get_image_info(image_id image, image_info* info);

// The id of a loaded add-on, or B_ENTRY_NOT_FOUND, B_NOT_AN_EXECUTABLE (not a shared object, or
// one with missing dependencies or symbols: B_MISSING_LIBRARY, B_MISSING_SYMBOL).
image_id load_add_on(const char* path);
// B_BAD_IMAGE_ID for an id load_add_on did not give (or gave and unloaded as often).
status_t unload_add_on(image_id image);
// B_BAD_IMAGE_ID for an unknown image; B_ENTRY_NOT_FOUND when the image defines no exported
// symbol of that name and kind.
status_t get_image_symbol(image_id image, const char* name, int32 symbolType, void** _location);

namespace BPrivate {
// The id of the loaded image that holds `address` (code or data), or B_BAD_VALUE.
image_id image_for_address(const void* address);
} // namespace BPrivate
