// KCorvalePrefs: the browser's settings ("corvale_settings"): the next window's frame, the view
// mode, the information pane's orientation and archived options, and the named view settings
// the user saved from the panes. KListViewSettingMenu: the submenu that saves and restores those
// named view settings, rebuilt each time it is shown.
//
// The settings object is shared by every window of the program; its own lock guards each read
// and change of its members (take it with Lock()/Unlock() around several).
#pragma once

#include "app_frame/StandardPrefs.h"

#include <interface/Menu.h>

class KCorvalePrefs : public StandardPrefs
{
public:
	KCorvalePrefs();
	~KCorvalePrefs() override;

	void DefaultPrefs() override;
	status_t AfterLoading() override;
	status_t BeforeSaving() override;

	// Appends a named view setting (a pane's archive); it reaches the file at the next save.
	void AddListViewSetting(const char* name, BMessage* setting);
	// A copy of the named view settings ("name" and "setting", item by item).
	BMessage ListViewSettings();

	BRect WindowFrame();
	void SetWindowFrame(BRect frame);
	int32 ViewMode();
	void SetViewMode(int32 mode);
	int32 InfoOrientation();
	void SetInfoOrientation(int32 orientation);
	BMessage InformationSettings();
	void SetInformationSettings(const BMessage& settings);

private:
	BRect fWindowFrame;
	int32 fViewMode;
	int32 fInfoOrientation;
	BMessage fListViewSettings;
	BMessage fInformationSettings;
};

// The program's settings, made and loaded when the program image starts.
extern KCorvalePrefs* main_prefs;

class KListViewSettingMenu : public BMenu
{
public:
	KListViewSettingMenu(const char* title, unsigned long command);
	void AttachedToWindow() override;

private:
	uint32 fCommand;
};
