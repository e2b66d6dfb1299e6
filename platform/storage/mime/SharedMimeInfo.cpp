/*
 * Answers questions about file types from two sources: tables filled once per process from the
 * globs and aliases files plus GIO's list of registered types, and direct calls into GIO. A type
 * passed in by a caller first goes through desktop_type, which lower-cases it and swaps the
 * platform's kinds for the desktop's, and then through the alias table in canonical_type; the
 * result is the key for the tables and the argument for GIO. The two guess functions run the other
 * way, from a name or bytes to a type, and return GIO's answer without that mapping.
 */
#include "storage/mime/SharedMimeInfo.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace kits::mime {

namespace {

std::string
lower(std::string text)
{
	// The cast matters: tolower is undefined for negative values, which a plain char can hold for
	// non-ASCII bytes.
	for (char& c : text)
		c = (char)tolower((unsigned char)c);
	return text;
}

// The data folders in the order the base-directory rules give: the user's first.
std::vector<std::string>
data_dirs()
{
	std::vector<std::string> dirs;
	const char* home = getenv("XDG_DATA_HOME");
	if (home && *home)
		dirs.push_back(home);
	else if (const char* h = getenv("HOME"))
		dirs.push_back(std::string(h) + "/.local/share");
	const char* system = getenv("XDG_DATA_DIRS");
	std::string list = system && *system ? system : "/usr/local/share:/usr/share";
	std::stringstream stream(list);
	std::string dir;
	while (std::getline(stream, dir, ':')) {
		// An empty entry, as in "/a::/b", would otherwise turn into the path "/mime/globs2" at the
		// root.
		if (!dir.empty())
			dirs.push_back(dir);
	}
	return dirs;
}

// Not changed after tables() has published it, so lookups need no lock.
struct Tables
{
	std::map<std::string, std::string> aliases;                 // lower-case alias → type
	std::map<std::string, std::vector<std::string>> extensions; // lower-case type → exts
	std::set<std::string> types;                                // lower-case
	std::set<std::string> supertypes;
};

// Adds the plain "*.ext" globs of one globs2 file. For example "50:text/x-csrc:*.c:cs" gives type
// "text/x-csrc" and, with the flags cut off, extension "c"; the weight is ignored. A missing file
// adds nothing.
void
load_globs(const std::string& path, Tables* tables, std::set<std::string>* seenGlobs)
{
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#')
			continue;
		// weight:type:glob[:flags]
		size_t first = line.find(':');
		size_t second = first == std::string::npos ? first : line.find(':', first + 1);
		if (second == std::string::npos)
			continue;
		std::string type = lower(line.substr(first + 1, second - first - 1));
		std::string glob = line.substr(second + 1);
		size_t flags = glob.find(':');
		if (flags != std::string::npos)
			glob.resize(flags);
		if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.')
			continue;
		// "*.tar.gz" yields "tar.gz"; what still holds a wildcard is no fixed extension and is
		// dropped below.
		std::string extension = glob.substr(2);
		if (extension.find_first_of("*?[") != std::string::npos)
			continue;
		// A folder earlier in the search path overrides the same glob further down.
		if (!seenGlobs->insert(type + "\n" + lower(extension)).second)
			continue;
		tables->extensions[type].push_back(extension);
	}
}

void
load_aliases(const std::string& path, Tables* tables)
{
	std::ifstream in(path);
	std::string alias, type;
	// emplace keeps the first entry for an alias, so the user's folder, read first, wins over the
	// system ones.
	while (in >> alias >> type)
		tables->aliases.emplace(lower(alias), lower(type));
}

const Tables&
tables()
{
	// Never freed, so references stay valid until the process ends; later changes to the
	// environment or the files are not seen.
	static Tables* sTables = nullptr;
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		Tables* t = new Tables;
		std::set<std::string> seenGlobs;
		for (const std::string& dir : data_dirs()) {
			load_globs(dir + "/mime/globs2", t, &seenGlobs);
			load_aliases(dir + "/mime/aliases", t);
		}
		GList* registered = g_content_types_get_registered();
		for (GList* item = registered; item; item = item->next) {
			std::string type = lower(static_cast<const char*>(item->data));
			t->types.insert(type);
			size_t slash = type.find('/');
			if (slash != std::string::npos)
				t->supertypes.insert(type.substr(0, slash));
		}
		g_list_free_full(registered, g_free);
		sTables = t;
	});
	return *sTables;
}

// Takes ownership of a GLib string: copies it, then frees it. Null becomes an empty string.
std::string
take(gchar* text)
{
	std::string result = text ? text : "";
	g_free(text);
	return result;
}

} // namespace

namespace {

struct KindName
{
	const char* platform; // lower-cased
	const char* desktop;
};

// desktop_type compares a lower-cased key with the first column and returns the second as it
// stands, so both must be written in lower case.
const KindName kKinds[] = {
    {"application/x-vnd.be-directory", "inode/directory"},
    {"application/x-vnd.be-symlink", "inode/symlink"},
    {"application/x-vnd.be-elfexecutable", "application/x-executable"},
    {"application/x-vnd.be-volume", "inode/mount-point"},
};

} // namespace

std::string
desktop_type(const std::string& type)
{
	std::string key = lower(type);
	for (const KindName& kind : kKinds) {
		if (key == kind.platform)
			return kind.desktop;
	}
	return key;
}

// Follows one alias step only; a type without an alias comes back as desktop_type gave it.
std::string
canonical_type(const std::string& type)
{
	std::string key = desktop_type(type);
	auto it = tables().aliases.find(key);
	return it == tables().aliases.end() ? key : it->second;
}

bool
system_has_type(const std::string& type)
{
	return tables().types.count(canonical_type(type)) != 0;
}

bool
system_has_supertype(const std::string& supertype)
{
	return tables().supertypes.count(lower(supertype)) != 0;
}

std::string
system_description(const std::string& type)
{
	std::string canonical = canonical_type(type);
	// GIO makes up a description even for a type it does not know, so membership is checked first.
	if (!system_has_type(canonical))
		return "";
	return take(g_content_type_get_description(canonical.c_str()));
}

std::vector<std::string>
system_extensions(const std::string& type)
{
	auto it = tables().extensions.find(canonical_type(type));
	if (it == tables().extensions.end())
		return {};
	return it->second;
}

// Only rewrites the name, "image/png" to "image-png"; whether a theme has such an icon is not
// checked.
std::string
system_icon_name(const std::string& type)
{
	std::string name = canonical_type(type);
	std::replace(name.begin(), name.end(), '/', '-');
	return name;
}

std::string
system_generic_icon_name(const std::string& type)
{
	return take(g_content_type_get_generic_icon_name(canonical_type(type).c_str()));
}

std::vector<std::string>
system_icon_names(const std::string& type)
{
	std::vector<std::string> names;
	GIcon* icon = g_content_type_get_icon(canonical_type(type).c_str());
	if (icon != nullptr && G_IS_THEMED_ICON(icon)) {
		for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon));
		     name != nullptr && *name != nullptr; name++) {
			std::string text = *name;
			if (!g_str_has_suffix(*name, "-symbolic") &&
			    std::find(names.begin(), names.end(), text) == names.end())
				names.push_back(text);
		}
	}
	if (icon != nullptr)
		g_object_unref(icon);
	return names;
}

std::string
system_default_application(const std::string& type)
{
	GAppInfo* info = g_app_info_get_default_for_type(canonical_type(type).c_str(), FALSE);
	if (info == nullptr)
		return "";
	const char* id = g_app_info_get_id(info);
	// The id belongs to `info` and may be null, so it is copied before the unref.
	std::string result = id ? id : "";
	g_object_unref(info);
	return result;
}

bool
system_is_a(const std::string& type, const std::string& parent)
{
	return g_content_type_is_a(canonical_type(type).c_str(), canonical_type(parent).c_str());
}

std::string
guess_by_name(const char* fileName, bool* certain)
{
	return guess_by_data(fileName, nullptr, 0, certain);
}

std::string
guess_by_data(const char* fileName, const void* data, size_t length, bool* certain)
{
	gboolean uncertain = TRUE;
	gchar* guessed = g_content_type_guess(
	    fileName, static_cast<const guchar*>(data), data ? length : 0, &uncertain);
	std::string type = take(guessed);
	if (type.empty())
		type = "application/octet-stream";
	// The fallback type never counts as certain, even when GIO reports no doubt.
	if (certain)
		*certain = !uncertain && type != "application/octet-stream";
	return type;
}

} // namespace kits::mime
