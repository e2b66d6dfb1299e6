// BApplication::AppResources: the running program's own resources.
//
// A program is a launcher executable and a program image (a shared object) that both carry
// the program's resources; a test or a host may carry none. The set is the one of the first
// loaded image (in get_next_image_info order, so the executable first) whose signature is the
// application's; without a match, the executable's own. Each set is made once per signature
// and kept for the life of the process, so pointers into it never go stale.
#include <app/Application.h>

#include <storage/AppFileInfo.h>
#include <storage/Resources.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct AppResourcesState
{
	std::mutex lock;
	// Signature ("" before there is an application) → its set.
	std::map<std::string, BResources*> sets;
};

AppResourcesState&
state()
{
	static AppResourcesState* sState = new AppResourcesState;
	return *sState;
}

BResources*
resources_for(const std::string& signature)
{
	if (!signature.empty()) {
		int32 cookie = 0;
		image_info info;
		while (get_next_image_info(0, &cookie, &info) == B_OK) {
			BFile file(info.name, B_READ_ONLY);
			if (file.InitCheck() != B_OK)
				continue;
			BAppFileInfo appInfo(&file);
			char found[B_MIME_TYPE_LENGTH];
			if (appInfo.GetSignature(found) == B_OK && signature == found)
				return new BResources(&file, false);
		}
	}
	char path[B_PATH_NAME_LENGTH];
	ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
	if (length <= 0)
		return new BResources();
	path[length] = '\0';
	BResources* resources = new BResources(path, false);
	if (resources->InitCheck() != B_OK) {
		delete resources;
		resources = new BResources();
	}
	return resources;
}

} // namespace

BResources*
BApplication::AppResources()
{
	std::string signature = be_app != nullptr ? be_app->Signature() : "";
	AppResourcesState& s = state();
	std::lock_guard<std::mutex> guard(s.lock);
	BResources*& resources = s.sets[signature];
	if (resources == nullptr)
		resources = resources_for(signature);
	return resources;
}

namespace BPrivate {

bool
app_resource_flags(uint32* flags)
{
	if (be_app == nullptr || flags == nullptr)
		return false;
	BResources* resources = BApplication::AppResources();
	size_t size = 0;
	const void* data = resources->LoadResource('APPF', "BEOS:APP_FLAGS", &size);
	if (data == nullptr || size != sizeof(uint32))
		return false;
	memcpy(flags, data, sizeof(uint32));
	return true;
}

} // namespace BPrivate
