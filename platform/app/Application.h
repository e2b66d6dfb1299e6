// BApplication: the process's application object and its message loop.
//
// There is one per process (be_app; a second is a programming error), created by main and
// deleted by main after Run() returns. Run() runs the loop in the calling thread, usually the
// main thread: it first delivers ArgvReceived when the program was started with arguments, then
// RefsReceived for documents it was started with, then ReadyToRun, and then serves its queue as
// any looper until Quit(). The default QuitRequested asks every window by sending it
// B_QUIT_REQUESTED and waiting for its answer, so the windows' filters see the request; the
// application quits only when all of them agreed. be_app_messenger addresses the application's
// preferred handler from any thread.
//
// Windows register themselves (BPrivate::register_window, in creation order) so that the
// application can count and ask them. The arguments come from /proc/self/cmdline unless a host
// sets them first with BPrivate::set_app_arguments.
#pragma once

#include <app/AppDefs.h>
#include <app/AppInfo.h>
#include <app/Looper.h>
#include <app/Messenger.h>
#include <support/String.h>

#include <vector>

class BMessageRunner;
class BResources;
class BWindow;

class BApplication : public BLooper
{
public:
	BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	~BApplication() override;

	status_t InitCheck() const { return fInitStatus; }

	thread_id Run() override;
	void Quit() override;
	bool QuitRequested() override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;

	// Hooks; the defaults do nothing.
	virtual void ReadyToRun();
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void RefsReceived(BMessage* message);
	virtual void AboutRequested();
	virtual void AppActivated(bool active);
	virtual void Pulse();

	// B_PULSE messages at this interval (0: none).
	void SetPulseRate(bigtime_t rate);
	bigtime_t PulseRate() const { return fPulseRate; }

	int32 CountWindows() const;
	BWindow* WindowAt(int32 index) const;
	int32 CountLoopers() const;
	BLooper* LooperAt(int32 index) const;

	// True until ReadyToRun has returned.
	bool IsLaunching() const { return fLaunching; }
	const char* Signature() const { return fSignature.String(); }
	status_t GetAppInfo(app_info* info) const;

	// The resources of the running program: those of the loaded image whose signature is the
	// application's (the executable, or the program image its launcher loaded), else the
	// executable's own (maybe none). Owned by the layer, never to be deleted; see
	// AppResources.cpp.
	static BResources* AppResources();

	// The application-wide cursor; shown by the display once one is connected.
	void SetCursor(const void* cursorData);

private:
	void _Init(const char* signature, status_t* error);
	void _DispatchLaunchMessages();
	bool _QuitAllWindows();

	status_t fInitStatus;
	BString fSignature;
	bool fLaunching;
	bigtime_t fPulseRate;
	BMessageRunner* fPulseRunner;
	const void* fCursorData;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;

namespace BPrivate {

// A window adds itself at construction and removes itself at destruction.
void register_window(BWindow* window, BLooper* looper);
void unregister_window(BWindow* window);

// The program's arguments, for hosts that do not want /proc/self/cmdline; call before Run().
void set_app_arguments(int argc, const char* const* argv);

// A message (B_REFS_RECEIVED with the documents of the launch) delivered by Run() between
// ArgvReceived and ReadyToRun; for the roster. Copied.
void add_launch_message(const BMessage& message);

// The launch flags GetAppInfo reports (B_MULTIPLE_LAUNCH until the program's resources say;
// once set here, the resources no longer count).
void set_app_flags(uint32 flags);

// The launch flags in the application's resources (AppResources), if they have any.
bool app_resource_flags(uint32* flags);

// Called with the data of BApplication::SetCursor; installed by the display.
void set_cursor_hook(void (*hook)(const void* cursorData));

} // namespace BPrivate
