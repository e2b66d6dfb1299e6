// find_directory: the platform's well-known folders, on the freedesktop layout.
//
//   B_USER_DIRECTORY                $HOME
//   B_DESKTOP_DIRECTORY             the XDG desktop folder (user-dirs.dirs), else ~/Desktop
//   B_USER_SETTINGS_DIRECTORY       $XDG_CONFIG_HOME/corvale   (~/.config/corvale)
//   B_USER_CONFIG_DIRECTORY,
//   B_USER_DATA_DIRECTORY           $XDG_DATA_HOME/corvale     (~/.local/share/corvale)
//   B_USER_ADDONS_DIRECTORY         $XDG_DATA_HOME/corvale/add-ons
//   B_USER_TRANSLATORS_DIRECTORY    $XDG_DATA_HOME/corvale/add-ons/Translators
//   B_USER_CACHE_DIRECTORY          $XDG_CACHE_HOME/corvale    (~/.cache/corvale)
//   B_USER_FONTS_DIRECTORY          $XDG_DATA_HOME/fonts
//   B_BEOS_DIRECTORY, B_BEOS_SYSTEM_DIRECTORY        <prefix>/lib/corvale
//   B_BEOS_ADDONS_DIRECTORY                          <prefix>/lib/corvale/add-ons
//   B_BEOS_TRANSLATORS_DIRECTORY                     <prefix>/lib/corvale/add-ons/Translators
//   B_BEOS_ETC_DIRECTORY, B_BEOS_DATA_DIRECTORY      <prefix>/share/corvale
//   B_BEOS_FONTS_DIRECTORY                           /usr/share/fonts
//   B_BEOS_BIN_DIRECTORY, B_BEOS_APPS_DIRECTORY, B_APPS_DIRECTORY   <prefix>/bin
//   B_SYSTEM_TEMP_DIRECTORY         $TMPDIR, else /tmp
//   B_TRASH_DIRECTORY               the files/ folder of the freedesktop Trash of the volume
//                                   (the boot volume when none is given): the home Trash
//                                   $XDG_DATA_HOME/Trash/files on the volume of the data
//                                   home, <mount>/.Trash-$uid/files (or an administrator's
//                                   <mount>/.Trash/$uid/files) elsewhere
// <prefix> is the install prefix the kits were built for. Both add-on folders hold a
// "Tracker" folder for Tracker add-ons, made with the user's one when `create` is set. With
// `create`, missing folders are made (0700 for the user's own); system folders are never
// made. Folders the platform had and Linux has no place for are B_ENTRY_NOT_FOUND.
#pragma once

#include <storage/StorageDefs.h>

class BPath;
class BVolume;

typedef enum
{
	B_DESKTOP_DIRECTORY = 0,
	B_TRASH_DIRECTORY,

	B_BEOS_DIRECTORY = 1000,
	B_BEOS_SYSTEM_DIRECTORY,
	B_BEOS_ADDONS_DIRECTORY,
	B_BEOS_BOOT_DIRECTORY,
	B_BEOS_FONTS_DIRECTORY,
	B_BEOS_LIB_DIRECTORY,
	B_BEOS_SERVERS_DIRECTORY,
	B_BEOS_APPS_DIRECTORY,
	B_BEOS_BIN_DIRECTORY,
	B_BEOS_ETC_DIRECTORY,
	B_BEOS_DOCUMENTATION_DIRECTORY,
	B_BEOS_PREFERENCES_DIRECTORY,
	B_BEOS_TRANSLATORS_DIRECTORY,
	B_BEOS_MEDIA_NODES_DIRECTORY,
	B_BEOS_SOUNDS_DIRECTORY,
	B_BEOS_DATA_DIRECTORY,

	B_USER_DIRECTORY = 3000,
	B_USER_CONFIG_DIRECTORY,
	B_USER_ADDONS_DIRECTORY,
	B_USER_BOOT_DIRECTORY,
	B_USER_FONTS_DIRECTORY,
	B_USER_LIB_DIRECTORY,
	B_USER_SETTINGS_DIRECTORY,
	B_USER_DESKBAR_DIRECTORY,
	B_USER_PRINTERS_DIRECTORY,
	B_USER_TRANSLATORS_DIRECTORY,
	B_USER_MEDIA_NODES_DIRECTORY,
	B_USER_SOUNDS_DIRECTORY,
	B_USER_DATA_DIRECTORY,
	B_USER_CACHE_DIRECTORY,

	B_APPS_DIRECTORY = 4000,
	B_PREFERENCES_DIRECTORY,
	B_UTILITIES_DIRECTORY,

	B_SYSTEM_TEMP_DIRECTORY = 5000,
} directory_which;

status_t find_directory(
    directory_which which, BPath* path, bool create = false, BVolume* volume = nullptr);
