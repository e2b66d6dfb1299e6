// What the desktop's shared MIME-info database knows about types, read through GIO.
//
// Descriptions, generic icons, sub-classing, guesses by name and by content come from GIO's
// g_content_type_* calls; the globs and aliases files of the same database (under each of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, "mime/globs2" and "mime/aliases") give the file
// extensions of a type and its canonical name, which GIO does not hand out. Both are loaded
// once per process. Free functions; any thread (GIO's content-type calls lock internally).
#pragma once

#include <string>
#include <vector>

namespace kits::mime {

// The platform's own kinds keep their names in the programs and map to the desktop's wherever
// the desktop is asked (descriptions, icon names, sub-classing, default applications):
// "application/x-vnd.Be-directory" is inode/directory, "-symlink" inode/symlink,
// "-elfexecutable" application/x-executable, "-volume" inode/mount-point. desktop_type gives
// the desktop's name of a type (others unchanged, lower-cased). The way back is not a plain
// renaming: an ELF file is a program only with an execute bit (storage/mime/ContentSniffer.h).
std::string desktop_type(const std::string& type);

// The type's canonical desktop name: its desktop_type, resolved when that is a known alias
// ("image/pjpeg" → "image/jpeg"), lower-cased.
std::string canonical_type(const std::string& type);

// Whether the shared database has this (canonical) type.
bool system_has_type(const std::string& type);

// Whether any type of the shared database has this supertype ("image").
bool system_has_supertype(const std::string& supertype);

// The database's human description ("PNG image"); empty when it has none.
std::string system_description(const std::string& type);

// Extensions without the dot, in the database's order ("jpg", "jpeg", "jpe").
std::vector<std::string> system_extensions(const std::string& type);

// Icon names of the freedesktop icon theme: the type's own ("image-png") and its generic
// one ("image-x-generic").
std::string system_icon_name(const std::string& type);
std::string system_generic_icon_name(const std::string& type);
// Every name the desktop tries for the type, in its order, symbolic ones left out (what
// `gio info` shows as standard::icon: "inode-directory", "folder").
std::vector<std::string> system_icon_names(const std::string& type);

// The desktop's default application for the type (its desktop-file id, "org.gnome.eog.desktop"),
// empty when there is none.
std::string system_default_application(const std::string& type);

// Whether `type` is `parent` or a subclass of it (text/x-csrc is a text/plain).
bool system_is_a(const std::string& type, const std::string& parent);

// Guesses. `certain` tells whether the database was sure (a name with no known extension
// gives "application/octet-stream", not certain).
std::string guess_by_name(const char* fileName, bool* certain);
std::string guess_by_data(const char* fileName, const void* data, size_t length, bool* certain);

} // namespace kits::mime
