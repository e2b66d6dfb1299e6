// MyApplication: the browser as a program. One window per folder, file or path it is handed
// (a file's window shows its folder), one on the home folder when handed nothing; it ends when
// its last window closes, saving the settings. Multiple launch: every launch is a process.
#pragma once

#include "app_frame/StandardApp.h"

class BEntry;

class MyApplication : public StandardApp
{
public:
	MyApplication();

	void MessageReceived(BMessage* message) override;
	void Quit() override;
	void ReadyToRun() override;
	void ArgvReceived(int32 argc, char** argv) override;
	void RefsReceived(BMessage* message) override;

private:
	void OpenWindow(BEntry* entry);
};
