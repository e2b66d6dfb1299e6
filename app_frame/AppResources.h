// The program's own resources (icons and other named data): one process-wide set, found through
// the running application or, when the program runs as an add-on inside another process, among
// the images loaded there by the program's signature.
#pragma once

#include <storage/EntryRef.h>
#include <support/SupportDefs.h>

class BResources;

extern BResources* main_resources;
extern entry_ref main_resources_file_ref;

// 0 when the program's own file was found; -1 (and an empty set) otherwise.
status_t k_init_resources(const char* signature);
