// BRoster and be_roster: the programs installed and running, and launching them.
//
// Installed programs are found by the signature in their resources (BAppFileInfo): in the
// folders of CORVALE_APP_PATH when it is set (colon-separated, for tests: only those), else in
// the bin folder beside the kits library's own folder. Running programs are those whose
// BApplication registered in the user's roster folder (app/roster/Transport.h); each is
// reachable by BMessenger(signature) from any process of the user.
//
// Launching: arguments are passed after the program's own path (args does not hold argv[0]);
// messages arrive before ReadyToRun, after ArgvReceived. When the program is single (or
// exclusive) launch and already running, Launch delivers the arguments (as B_ARGV_RECEIVED)
// and the messages to the running instance exactly once and returns B_ALREADY_RUNNING: the
// caller must not deliver them again. Launch returns once the new program has registered (or
// handed its launch over to an instance that started at the same moment, which also gives
// B_ALREADY_RUNNING), never through a shell.
//
// The platform's own applications, Tracker ("application/x-vnd.Be-TRAK"), the mail program
// ("application/x-vnd.Be-MAIL") and the web browser ("application/x-vnd.Be-NPOS"), are the
// desktop bridge (app/bridge/DesktopBridge.h) unless a program with that signature runs: they
// always "run", and a message or a launch for them opens the desktop's default applications,
// with an error when there is none.
#pragma once

#include <app/AppInfo.h>
#include <app/Messenger.h>
#include <storage/EntryRef.h>
#include <support/List.h>
#include <support/SupportDefs.h>

class BMessage;

class BRoster
{
public:
	BRoster();
	~BRoster();

	bool IsRunning(const char* signature) const;
	bool IsRunning(entry_ref* ref) const;
	team_id TeamFor(const char* signature) const;
	team_id TeamFor(entry_ref* ref) const;
	// Teams (as team_id cast into the list's pointers) of the running applications.
	void GetAppList(BList* teams) const;
	void GetAppList(const char* signature, BList* teams) const;
	status_t GetAppInfo(const char* signature, app_info* info) const;
	status_t GetAppInfo(entry_ref* ref, app_info* info) const;
	status_t GetRunningAppInfo(team_id team, app_info* info) const;

	// The program file for a signature, or for a type (its preferred application), or for a
	// document (the preferred application of its type; an application file is itself).
	status_t FindApp(const char* type, entry_ref* app) const;
	status_t FindApp(entry_ref* ref, entry_ref* app) const;

	status_t Launch(
	    const char* type, BMessage* initialMessage = nullptr, team_id* team = nullptr) const;
	status_t Launch(const char* type, BList* messages, team_id* team = nullptr) const;
	status_t Launch(
	    const char* type, int argc, const char* const* args, team_id* team = nullptr) const;
	status_t Launch(const entry_ref* ref, const BMessage* initialMessage = nullptr,
	    team_id* team = nullptr) const;
	status_t Launch(const entry_ref* ref, const BList* messages, team_id* team = nullptr) const;
	status_t Launch(
	    const entry_ref* ref, int argc, const char* const* args, team_id* team = nullptr) const;
};

extern const BRoster* be_roster;

namespace BPrivate {

// Called by BApplication: registers the application (or, for a single-launch program that
// already runs, hands the launch over to it and ends the process), and unregisters it.
void roster_register_application(const char* signature, int32 looperToken, uint32 flags);
void roster_unregister_application();

} // namespace BPrivate
