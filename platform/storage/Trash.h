// The freedesktop Trash: where each volume's Trash is, and its .trashinfo records.
//
// Private to the storage kit (find_directory, BEntry). The home Trash is
// $XDG_DATA_HOME/Trash (files/ and info/); another volume's Trash is <mount>/.Trash/<uid> when
// an administrator made a sticky, non-link <mount>/.Trash, else <mount>/.Trash-<uid>. Anyone
// who may write to such a volume may plant things there, so another volume's Trash (and its
// files/ and info/) must be a real folder owned by the user, is opened without following links
// and made relative to folders already checked: nothing is ever made through a link. An entry
// moved into a "files" folder gets info/<name>.trashinfo with its original path (absolute for
// the home Trash, relative to the mount for the others) and the deletion time, so that the
// desktop's own file managers list and restore it; a move whose record cannot be written is
// undone. A name too long to have a record beside it is shortened in files/. When the user's
// folder in a shared .Trash is missing or is not theirs, .Trash-<uid> is used instead.
#pragma once

#include <support/SupportDefs.h>

#include <string>

namespace BPrivate {

// $XDG_DATA_HOME (or ~/.local/share), resolved.
std::string user_data_home();

// The Trash folder (the one holding files/ and info/) for the volume mounted at `mountPoint`;
// `home` marks the home Trash's volume. Makes it (mode 0700) when `create` is set. B_NOT_ALLOWED
// when a link, or a folder of another user's, is in the way.
status_t trash_folder(const std::string& mountPoint, bool home, bool create, std::string* folder);

// Whether `filesFolder` is the files/ folder of a Trash; gives the Trash folder and the folder
// original paths are written relative to ("" for the home Trash: absolute paths).
bool is_trash_files_folder(const std::string& filesFolder, std::string* trash, std::string* top);

// The name an entry called `name` gets in a Trash's files/ folder: the same, or shortened so
// that its record's name (name + ".trashinfo") fits the file system's limit; the record keeps
// the original path in full.
std::string trash_entry_name(const std::string& name);

// Writes (or replaces) the record for `name`, moved there from `originalPath`.
status_t write_trash_info(const std::string& trash, const std::string& top, const std::string& name,
    const std::string& originalPath);
void remove_trash_info(const std::string& trash, const std::string& top, const std::string& name);

} // namespace BPrivate
