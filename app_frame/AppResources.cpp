/*
 * Finds the file the program came from and publishes its resources, with the matching ref, in two
 * globals. The running application is asked first; failing that, the images loaded in this process
 * are searched by signature, and an empty set is the last resort. Replacing the set goes through
 * one helper, which keeps the pointer and its ownership flag in step.
 */
#include "app_frame/AppResources.h"

#include <app/AppInfo.h>
#include <app/Application.h>
#include <kernel/image.h>
#include <storage/AppFileInfo.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Resources.h>

#include <cstring>

BResources* main_resources = nullptr;
entry_ref main_resources_file_ref;

namespace {

// Whether main_resources is ours to delete: the application's own set belongs to it.
bool sOwnsResources = false;

// A set of our own goes with the program image (an add-on unloaded by its host included).
struct ResourcesCleanup {
	~ResourcesCleanup()
	{
		if (sOwnsResources)
			delete main_resources;
		main_resources = nullptr;
		sOwnsResources = false;
	}
} sResourcesCleanup;

void
set_resources(BResources* resources, bool owned)
{
	if (sOwnsResources)
		delete main_resources;
	main_resources = resources;
	sOwnsResources = owned;
}

} // namespace

status_t
k_init_resources(const char* signature)
{
	if (signature == nullptr)
		signature = "";
	app_info info;
	if (be_app != nullptr && be_app->GetAppInfo(&info) == B_OK
	    && strcmp(info.signature, signature) == 0) {
		set_resources(BApplication::AppResources(), false);
		main_resources_file_ref = info.ref;
		return 0;
	}
	// Team 0 stands for the calling process; the cookie keeps the position in its image list
	// between calls.
	int32 cookie = 0;
	image_info image;
	while (get_next_image_info(0, &cookie, &image) == B_OK) {
		BFile file(image.name, B_READ_ONLY);
		if (file.InitCheck() != B_OK)
			continue;
		BAppFileInfo appInfo(&file);
		char found[B_MIME_TYPE_LENGTH];
		if (appInfo.GetSignature(found) != B_OK || strcmp(found, signature) != 0)
			continue;
		set_resources(new BResources(&file, false), true);
		BEntry entry(image.name);
		entry.GetRef(&main_resources_file_ref);
		return 0;
	}
	set_resources(new BResources(), true);
	// Drops the ref of an earlier successful call, which would not match the empty set.
	main_resources_file_ref = entry_ref();
	return -1;
}
