/*
 * Keeps the browser's settings in members that AfterLoading fills from the stored message and
 * BeforeSaving writes back under the same field names. Each access takes the object's own lock.
 * Saved view settings live in one message as two parallel lists, "name" and "setting", joined by
 * index. The menu reads a copy of that message whenever it is attached and offers one restoring
 * item for each setting.
 */
#include "corvale/CorvalePrefs.h"

#include <interface/MenuItem.h>
#include <support/Autolock.h>

#include <string>

KCorvalePrefs* main_prefs = nullptr;

KCorvalePrefs::KCorvalePrefs()
    : StandardPrefs("corvale_settings"), fWindowFrame(0, 0, -1, -1), fViewMode(0),
      fInfoOrientation(0)
{
	// Load runs after the members are initialised and the object is already a KCorvalePrefs, so
	// virtual hooks called from it reach this class's versions.
	Load();
}

KCorvalePrefs::~KCorvalePrefs() = default;

void
KCorvalePrefs::DefaultPrefs()
{
	BAutolock lock(this);
	fWindowFrame = BRect(100, 100, 600, 400);
	fViewMode = 0;
	fInfoOrientation = 0;
}

status_t
KCorvalePrefs::AfterLoading()
{
	BAutolock lock(this);
	status_t status = B_OK;
	BRect frame;
	// Each value is read into a local first, so a field absent from the file leaves the member as
	// it was.
	if ((status = FindRect("window_frame", &frame)) == B_OK)
		fWindowFrame = frame;
	int32 value;
	if ((status = FindInt32("view_mode", &value)) == B_OK)
		fViewMode = value;
	if ((status = FindInt32("info_orientation", &value)) == B_OK)
		fInfoOrientation = value;
	BMessage message;
	if ((status = FindMessage("list_view_setting", &message)) == B_OK)
		fListViewSettings = message;
	if ((status = FindMessage("quillet_setting", &message)) == B_OK)
		fInformationSettings = message;
	return status;
}

status_t
KCorvalePrefs::BeforeSaving()
{
	BAutolock lock(this);
	// The first failed add skips the rest, and its error is what the caller gets.
	status_t status = AddRect("window_frame", fWindowFrame);
	if (status == B_OK)
		status = AddInt32("view_mode", fViewMode);
	if (status == B_OK)
		status = AddInt32("info_orientation", fInfoOrientation);
	if (status == B_OK)
		status = AddMessage("list_view_setting", &fListViewSettings);
	if (status == B_OK)
		status = AddMessage("quillet_setting", &fInformationSettings);
	return status;
}

void
KCorvalePrefs::AddListViewSetting(const char* name, BMessage* setting)
{
	BAutolock lock(this);
	// Every setting gets its name, an empty one too, so that names and settings stay paired.
	BMessage empty;
	fListViewSettings.AddString("name", name != nullptr ? name : "");
	fListViewSettings.AddMessage("setting", setting != nullptr ? setting : &empty);
}

BMessage
KCorvalePrefs::ListViewSettings()
{
	// Returning a copy lets the caller walk the settings without holding the lock while another
	// window adds one.
	BAutolock lock(this);
	return fListViewSettings;
}

BRect
KCorvalePrefs::WindowFrame()
{
	BAutolock lock(this);
	return fWindowFrame;
}

void
KCorvalePrefs::SetWindowFrame(BRect frame)
{
	BAutolock lock(this);
	fWindowFrame = frame;
}

int32
KCorvalePrefs::ViewMode()
{
	BAutolock lock(this);
	return fViewMode;
}

void
KCorvalePrefs::SetViewMode(int32 mode)
{
	BAutolock lock(this);
	fViewMode = mode;
}

int32
KCorvalePrefs::InfoOrientation()
{
	BAutolock lock(this);
	return fInfoOrientation;
}

void
KCorvalePrefs::SetInfoOrientation(int32 orientation)
{
	BAutolock lock(this);
	fInfoOrientation = orientation;
}

BMessage
KCorvalePrefs::InformationSettings()
{
	BAutolock lock(this);
	return fInformationSettings;
}

void
KCorvalePrefs::SetInformationSettings(const BMessage& settings)
{
	BAutolock lock(this);
	fInformationSettings = settings;
}

KListViewSettingMenu::KListViewSettingMenu(const char* title, unsigned long command)
    : BMenu(title, B_ITEMS_IN_COLUMN), fCommand(uint32(command))
{
}

void
KListViewSettingMenu::AttachedToWindow()
{
	// The menu is rebuilt from nothing; without this a second opening would list the items twice.
	// RemoveItem hands the item back to the caller, hence the delete.
	while (CountItems() > 0)
		delete RemoveItem(int32(0));
	BMessage* save = new BMessage(fCommand);
	save->AddInt32("opcode", 0);
	AddItem(new BMenuItem("Save current view settings", save));
	AddSeparatorItem();
	if (main_prefs != nullptr) {
		BMessage settings = main_prefs->ListViewSettings();
		BMessage setting;
		// The index runs until no setting is left, and the same index finds the name: a setting
		// saved as "Photos" becomes the item "Photos settings".
		for (int32 i = 0; settings.FindMessage("setting", i, &setting) == B_OK; i++) {
			const char* name = nullptr;
			if (settings.FindString("name", i, &name) != B_OK)
				name = "";
			BMessage* restore = new BMessage(fCommand);
			// Opcode 1 restores and carries the whole setting along, while opcode 0 above saves
			// and carries none.
			restore->AddInt32("opcode", 1);
			restore->AddMessage("setting", &setting);
			AddItem(new BMenuItem((std::string(name) + " settings").c_str(), restore));
		}
	}
	// This must follow the AddItem calls, since it sets the target of the items present at that
	// moment. They then report to the same place as the item that opens this submenu.
	if (BMenuItem* super = Superitem())
		SetTargetForItems(super->Messenger());
	BMenu::AttachedToWindow();
}
