/*
 * Maps a folder constant to a path: a switch builds the name from the home folder, an XDG base
 * folder or the install prefix, and a shared tail checks it, makes user folders on request and
 * fills the BPath. The Trash leaves the switch early, because its place depends on the volume's
 * mount point and on where the user's data lives. TMPDIR and the desktop setting are read anew
 * whenever they are asked for.
 */
#include <storage/FindDirectory.h>

#include <storage/BaseDirectories.h>
#include <storage/MountTable.h>
#include <storage/Path.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>
#include <storage/Trash.h>
#include <storage/Volume.h>
#include <storage/VolumeRoster.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KITS_INSTALL_PREFIX
// Used when the build defines no prefix of its own.
#define KITS_INSTALL_PREFIX "/usr/local"
#endif

using namespace BPrivate;

namespace {

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop".
std::string
desktop_folder()
{
	std::string home = user_home_folder();
	// The empty result becomes B_ENTRY_NOT_FOUND in find_directory().
	if (home.empty())
		return std::string();
	std::string config = xdg_base_folder(XDG_CONFIG_BASE);
	std::string folder;
	FILE* dirs = config.empty() ? nullptr : fopen(path_join(config, "user-dirs.dirs").c_str(), "re");
	if (dirs != nullptr) {
		char line[4096];
		while (fgets(line, sizeof(line), dirs) != nullptr) {
			const char* key = "XDG_DESKTOP_DIR=\"";
			// The key must start the line, so commented-out and indented settings are skipped.
			if (strncmp(line, key, strlen(key)) != 0)
				continue;
			std::string value = line + strlen(key);
			size_t quote = value.find('"');
			if (quote == std::string::npos)
				continue;
			value.resize(quote);
			// "$HOME" is five characters, so with home "/home/user" the value "$HOME/Desktop"
			// keeps "/Desktop" and becomes "/home/user/Desktop".
			if (value.compare(0, 5, "$HOME") == 0)
				value = home + value.substr(5);
			// Relative values are ignored. The loop does not stop at a match, so the last usable
			// line wins.
			if (!value.empty() && value[0] == '/')
				folder = value;
		}
		fclose(dirs);
	}
	return folder.empty() ? path_join(home, "Desktop") : folder;
}

// The device of a path that may not exist yet: that of its nearest existing ancestor.
dev_t
device_of_future_path(std::string path)
{
	struct stat st;
	// For "/a/b/c" where just "/a" exists, two stat() calls fail and the third gives the device.
	// Stable ids are returned so that the result can be compared with BVolume::Device().
	while (!path.empty()) {
		if (stat(path.c_str(), &st) == 0)
			return stable_device_id(st.st_dev);
		path = path_parent(path);
	}
	return stat("/", &st) == 0 ? stable_device_id(st.st_dev) : (dev_t)-1;
}

status_t
trash_for(BVolume* volume, bool create, std::string* folder)
{
	// Declared outside the block below because `volume` may point to it for the rest of the
	// function.
	BVolume boot;
	if (volume == nullptr || volume->InitCheck() != B_OK) {
		status_t status = BVolumeRoster().GetBootVolume(&boot);
		if (status != B_OK)
			return status;
		volume = &boot;
	}
	MountEntry mount;
	if (!find_mount_for_device(volume->Device(), &mount))
		return B_ENTRY_NOT_FOUND;
	// The data home decides which Trash applies, and this works even before that folder has been
	// made.
	bool home = device_of_future_path(user_data_home()) == volume->Device();
	std::string trash;
	status_t status = trash_folder(mount.mountPoint, home, create, &trash);
	if (status != B_OK)
		return status;
	*folder = trash + "/files";
	return B_OK;
}

} // namespace

status_t
find_directory(directory_which which, BPath* path, bool create, BVolume* volume)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	std::string prefix = KITS_INSTALL_PREFIX;
	std::string dataBase = xdg_base_folder(XDG_DATA_BASE);
	std::string data = path_join(dataBase, "corvale");
	std::string folder;
	// Governs both the check for an absolute path and the creation of folders; each system case
	// must clear it, or `create` would try to make system folders.
	bool userFolder = true;
	const char* subfolder = nullptr;

	switch (which) {
	case B_USER_DIRECTORY:
		folder = user_home_folder();
		break;
	case B_DESKTOP_DIRECTORY:
		folder = desktop_folder();
		break;
	case B_USER_SETTINGS_DIRECTORY:
		folder = path_join(xdg_base_folder(XDG_CONFIG_BASE), "corvale");
		break;
	case B_USER_CONFIG_DIRECTORY:
	case B_USER_DATA_DIRECTORY:
		folder = data;
		break;
	case B_USER_ADDONS_DIRECTORY:
		folder = path_join(data, "add-ons");
		// This affects creation only: the path returned is the add-ons folder itself, without
		// "Tracker".
		subfolder = "Tracker";
		break;
	case B_USER_TRANSLATORS_DIRECTORY:
		folder = path_join(data, "add-ons/Translators");
		break;
	case B_USER_CACHE_DIRECTORY:
		folder = path_join(xdg_base_folder(XDG_CACHE_BASE), "corvale");
		break;
	case B_USER_FONTS_DIRECTORY:
		folder = path_join(dataBase, "fonts");
		break;
	case B_BEOS_DIRECTORY:
	case B_BEOS_SYSTEM_DIRECTORY:
	case B_BEOS_LIB_DIRECTORY:
		folder = path_join(prefix, "lib/corvale");
		userFolder = false;
		break;
	case B_BEOS_ADDONS_DIRECTORY:
		folder = path_join(prefix, "lib/corvale/add-ons");
		userFolder = false;
		break;
	case B_BEOS_TRANSLATORS_DIRECTORY:
		folder = path_join(prefix, "lib/corvale/add-ons/Translators");
		userFolder = false;
		break;
	case B_BEOS_ETC_DIRECTORY:
	case B_BEOS_DATA_DIRECTORY:
		folder = path_join(prefix, "share/corvale");
		userFolder = false;
		break;
	case B_BEOS_FONTS_DIRECTORY:
		folder = "/usr/share/fonts";
		userFolder = false;
		break;
	case B_BEOS_BIN_DIRECTORY:
	case B_BEOS_APPS_DIRECTORY:
	case B_APPS_DIRECTORY:
		folder = path_join(prefix, "bin");
		userFolder = false;
		break;
	case B_SYSTEM_TEMP_DIRECTORY: {
		const char* tmp = getenv("TMPDIR");
		// A relative TMPDIR would depend on the current folder, so it is passed over for "/tmp".
		folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
		userFolder = false;
		break;
	}
	case B_TRASH_DIRECTORY: {
		// trash_for() receives `create` itself, so the creation step at the end is not needed
		// here.
		status_t status = trash_for(volume, create, &folder);
		if (status != B_OK)
			return status;
		return path->SetTo(folder.c_str());
	}
	// Constants without a case above, such as B_USER_BOOT_DIRECTORY, end here.
	default:
		return B_ENTRY_NOT_FOUND;
	}

	// No usable home: the user's folders do not exist (the lookup has said so).
	if (userFolder && (folder.empty() || folder[0] != '/'))
		return B_ENTRY_NOT_FOUND;
	if (create && userFolder) {
		// If a folder cannot be made, the error is returned and `path` is left untouched.
		status_t status = make_folders(folder, 0700);
		if (status == B_OK && subfolder != nullptr)
			status = make_folders(path_join(folder, subfolder), 0700);
		if (status != B_OK)
			return status;
	}
	// Without `create`, success says where the folder belongs, not that it exists.
	return path->SetTo(folder.c_str());
}
