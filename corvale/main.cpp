// Corvale's two entry points: main (the program) and process_refs (inside a host, as a Tracker
// add-on). The settings are made and loaded when the image starts.
#include "app_frame/AppResources.h"
#include "corvale/CorvalePrefs.h"
#include "corvale/MyApplication.h"
#include "corvale/MyWindow.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <mutex>

namespace {

KCorvalePrefs*
make_prefs()
{
	main_prefs = new KCorvalePrefs;
	return main_prefs;
}

[[maybe_unused]] KCorvalePrefs* const image_prefs = make_prefs();

// The calls of process_refs running now: the first makes the pooler and fresh settings, the
// last one out deletes them, so that calls side by side share them safely.
std::mutex addon_calls_lock;
int32 addon_calls = 0;

} // namespace

int
main(int, char**)
{
	is_tracker_addon = false;
	main_pooler = new KPooler;
	{
		MyApplication app;
		app.Run();
	}
	delete main_pooler;
	main_pooler = nullptr;
	delete main_prefs;
	main_prefs = nullptr;
	return 0;
}

extern "C" void
process_refs(entry_ref folder, BMessage* message, void*)
{
	is_tracker_addon = true;
	{
		std::lock_guard<std::mutex> guard(addon_calls_lock);
		if (addon_calls++ == 0) {
			main_pooler = new KPooler;
			delete main_prefs;
			main_prefs = new KCorvalePrefs;
			reset_next_window_frame();
		}
	}
	k_init_resources(kCorvaleSignature);

	addon_session session;
	session.lock = create_sem(0, "CorvaleAddOnLock");
	type_code type;
	int32 count = 0;
	if (message == nullptr || message->GetInfo("refs", &type, &count) != B_OK ||
	    type != B_REF_TYPE) {
		BEntry entry(&folder, false);
		new AddOnWindow("xxx", &entry, B_MINI_ICON, &session);
	} else {
		for (int32 i = count - 1; i >= 0; i--) {
			entry_ref ref;
			if (message->FindRef("refs", i, &ref) != B_OK)
				continue;
			BEntry entry(&ref, false);
			new AddOnWindow("corvale_window", &entry, B_MINI_ICON, &session);
		}
	}
	// The call's own count: from here the last window to go releases the lock.
	session.Release(-1);
	while (acquire_sem(session.lock) == B_INTERRUPTED) {
	}
	thread_id last = session.last_thread.load();
	if (last >= 0 && last != find_thread(nullptr)) {
		status_t ignored;
		wait_for_thread(last, &ignored);
	}
	delete_sem(session.lock);

	std::lock_guard<std::mutex> guard(addon_calls_lock);
	if (--addon_calls == 0) {
		delete main_pooler;
		main_pooler = nullptr;
		delete main_prefs;
		main_prefs = nullptr;
	}
}
