/*
 * Finds themed icon files by name and size, and turns pictures into pixels. The first Find loads
 * the state under its lock: base folders from the environment, the chosen theme, then the chain of
 * inherited themes with hicolor last. Lookups walk that chain, answering from remembered folder
 * listings, and end in the pixmaps folders. Reset empties everything, so the next call loads
 * again. Separately, load_icon_file decodes a found file to straight RGBA at the asked size, and
 * rgba_to_cmap8 maps that to the system palette.
 */
#include "tracker/icons/IconTheme.h"

#include <interface/GraphicsDefs.h>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unordered_set>

namespace kits::icons {

namespace {

// How a folder's sizes are read: exactly its size, a range from minSize to maxSize, or its size
// plus or minus the threshold.
enum class DirType
{
	Fixed,
	Scalable,
	Threshold
};

struct ThemeDir
{
	std::string name;
	int size = 0;
	int scale = 1;
	int minSize = 0;
	int maxSize = 0;
	int threshold = 2;
	DirType type = DirType::Threshold;
};

// The folders keep the order of index.theme, which settles ties between equally good sizes.
struct Theme
{
	std::string name;
	std::vector<ThemeDir> dirs;
	std::vector<std::string> parents;
};

using Ini = std::map<std::string, std::map<std::string, std::string>>;

std::string
trim(const std::string& text)
{
	// The carriage return is included because getline leaves it on lines that end in CR LF.
	size_t begin = text.find_first_not_of(" \t\r");
	if (begin == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(begin, end - begin + 1);
}

// A missing or unreadable file gives an empty map, as if nothing were set. A repeated key takes
// its last value, and keys before the first section go under the empty name.
Ini
read_ini(const std::string& path)
{
	Ini ini;
	std::ifstream in(path);
	std::string line, section;
	while (std::getline(in, line)) {
		line = trim(line);
		if (line.empty() || line[0] == '#' || line[0] == ';')
			continue;
		if (line.front() == '[' && line.back() == ']') {
			section = line.substr(1, line.size() - 2);
			continue;
		}
		// Splits at the first equals sign, so a value may contain more: "a=b=c" gives "b=c" for
		// "a".
		size_t equal = line.find('=');
		if (equal == std::string::npos)
			continue;
		ini[section][trim(line.substr(0, equal))] = trim(line.substr(equal + 1));
	}
	return ini;
}

// Trims the parts and drops empty ones, so "a, ,b" gives two parts and callers may read the first
// character of each.
std::vector<std::string>
split(const std::string& text, char separator)
{
	std::vector<std::string> parts;
	std::stringstream stream(text);
	std::string part;
	while (std::getline(stream, part, separator)) {
		part = trim(part);
		if (!part.empty())
			parts.push_back(part);
	}
	return parts;
}

// Accepts 1 to 99999 and otherwise returns the fallback. Text after the digits is ignored, so
// "48px" reads as 48.
int
to_int(const std::map<std::string, std::string>& group, const char* key, int fallback)
{
	auto it = group.find(key);
	if (it == group.end())
		return fallback;
	char* end = nullptr;
	long value = strtol(it->second.c_str(), &end, 10);
	return end != it->second.c_str() && value > 0 && value < 100000 ? (int)value : fallback;
}

// A value that is not an absolute path counts as unset.
std::string
env_or(const char* name, const std::string& fallback)
{
	const char* value = getenv(name);
	return value != nullptr && value[0] == '/' ? value : fallback;
}

bool
is_folder(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool
matches_size(const ThemeDir& dir, int size)
{
	// Folders for scaled displays do not match exactly; they can still win by distance in
	// LookupIcon's second pass.
	if (dir.scale != 1)
		return false;
	switch (dir.type) {
	case DirType::Fixed:
		return dir.size == size;
	case DirType::Scalable:
		return dir.minSize <= size && size <= dir.maxSize;
	case DirType::Threshold:
		// Size 48 with threshold 2 accepts 46 to 50.
		return dir.size - dir.threshold <= size && size <= dir.size + dir.threshold;
	}
	return false;
}

// How many pixels the folder is off, counted in real pixels (size times scale); zero inside its
// range. For 32, a fixed 48 is 16 off, a threshold folder of 24 ± 2 is 6 off, and a fixed 16 at
// scale 2 is 0 off.
int
size_distance(const ThemeDir& dir, int size)
{
	int low = dir.size, high = dir.size;
	if (dir.type == DirType::Scalable) {
		low = dir.minSize;
		high = dir.maxSize;
	} else if (dir.type == DirType::Threshold) {
		low = dir.size - dir.threshold;
		high = dir.size + dir.threshold;
	}
	if (dir.type == DirType::Fixed)
		return std::abs(dir.size * dir.scale - size);
	if (size < low * dir.scale)
		return low * dir.scale - size;
	if (size > high * dir.scale)
		return size - high * dir.scale;
	return 0;
}

} // namespace

// Everything but the lock is guarded by it; the methods expect the caller to hold it. The chain
// points into the themes map, so the two must be cleared together.
struct IconTheme::State
{
	std::mutex lock;
	bool loaded = false;
	std::string themeName;
	std::vector<std::string> bases;                       // icon base folders
	std::vector<std::string> pixmaps;                     // unthemed fallback folders
	std::map<std::string, std::unique_ptr<Theme>> themes; // null: not installed
	std::vector<const Theme*> chain;
	std::map<std::string, std::unordered_set<std::string>> listings;

	void Load();
	std::string ChooseTheme(const std::string& configHome);
	const Theme* GetTheme(const std::string& name);
	const std::unordered_set<std::string>& Listing(const std::string& folder);
	std::string FileIn(const std::string& folder, const std::string& name);
	std::string LookupIcon(const Theme& theme, const std::string& name, int size);
};

// Does its work once until Reset. The base folders must be filled before ChooseTheme runs, because
// that may call GetTheme, which searches them and remembers a failure.
void
IconTheme::State::Load()
{
	if (loaded)
		return;
	loaded = true;
	std::string home = env_or("HOME", "");
	std::string dataHome = env_or("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
	std::string configHome = env_or("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
	const char* dirs = getenv("XDG_DATA_DIRS");
	std::vector<std::string> dataDirs =
	    split(dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share", ':');
	// The order is precedence: the user's folders come before the system's, and the first base
	// holding a file wins.
	if (!home.empty())
		bases.push_back(home + "/.icons");
	if (!dataHome.empty())
		bases.push_back(dataHome + "/icons");
	for (const std::string& dir : dataDirs) {
		if (dir[0] != '/')
			continue;
		bases.push_back(dir + "/icons");
		pixmaps.push_back(dir + "/pixmaps");
	}

	themeName = ChooseTheme(configHome);
	// Stops loops: if A inherits B and B inherits A, the second visit to A returns at once.
	std::set<std::string> seen;
	// Depth first through Inherits, as the lookup walks them; hicolor at the very end.
	std::function<void(const std::string&)> walk = [&](const std::string& name) {
		if (name == "hicolor" || !seen.insert(name).second)
			return;
		const Theme* theme = GetTheme(name);
		if (theme == nullptr)
			return;
		chain.push_back(theme);
		for (const std::string& parent : theme->parents)
			walk(parent);
	};
	walk(themeName);
	// Also the whole chain when the chosen theme is not installed.
	if (const Theme* hicolor = GetTheme("hicolor"))
		chain.push_back(hicolor);
}

// The first non-empty setting wins in the order environment, GTK 3, GTK 4, KDE, and is taken
// without checking that the theme exists. Adwaita is the one choice that has to be installed.
std::string
IconTheme::State::ChooseTheme(const std::string& configHome)
{
	const char* chosen = getenv("KITS_ICON_THEME");
	if (chosen != nullptr && chosen[0] != '\0')
		return chosen;
	if (!configHome.empty()) {
		for (const char* file : {"/gtk-3.0/settings.ini", "/gtk-4.0/settings.ini"}) {
			Ini ini = read_ini(configHome + file);
			auto& settings = ini["Settings"];
			auto it = settings.find("gtk-icon-theme-name");
			if (it != settings.end() && !it->second.empty())
				return it->second;
		}
		Ini kde = read_ini(configHome + "/kdeglobals");
		auto it = kde["Icons"].find("Theme");
		if (it != kde["Icons"].end() && !it->second.empty())
			return it->second;
	}
	if (GetTheme("Adwaita") != nullptr)
		return "Adwaita";
	return "hicolor";
}

const Theme*
IconTheme::State::GetTheme(const std::string& name)
{
	auto found = themes.find(name);
	if (found != themes.end())
		return found->second.get();
	// Creates the null entry first, so a rejected or missing theme is not searched for again.
	// References into a std::map stay valid as it grows.
	std::unique_ptr<Theme>& slot = themes[name];
	// The name becomes part of a path; a slash or a leading dot could lead out of the base folder.
	if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
		return nullptr;
	// The first index.theme found describes the theme; LookupIcon still looks for its pictures
	// under all bases.
	for (const std::string& base : bases) {
		std::string index = base + "/" + name + "/index.theme";
		struct stat st;
		if (stat(index.c_str(), &st) != 0)
			continue;
		Ini ini = read_ini(index);
		auto& head = ini["Icon Theme"];
		auto theme = std::make_unique<Theme>();
		theme->name = name;
		theme->parents = split(head["Inherits"], ',');
		std::vector<std::string> names = split(head["Directories"], ',');
		for (const std::string& scaled : split(head["ScaledDirectories"], ','))
			names.push_back(scaled);
		for (const std::string& dirName : names) {
			auto group = ini.find(dirName);
			if (group == ini.end())
				continue;
			ThemeDir dir;
			dir.name = dirName;
			dir.size = to_int(group->second, "Size", 0);
			// A listed folder without a section or a usable size is left out, since its pictures
			// could not be compared by size.
			if (dir.size == 0)
				continue;
			dir.scale = to_int(group->second, "Scale", 1);
			dir.minSize = to_int(group->second, "MinSize", dir.size);
			dir.maxSize = to_int(group->second, "MaxSize", dir.size);
			dir.threshold = to_int(group->second, "Threshold", 2);
			const std::string& type = group->second["Type"];
			dir.type = type == "Fixed"      ? DirType::Fixed
			           : type == "Scalable" ? DirType::Scalable
			                                : DirType::Threshold;
			theme->dirs.push_back(dir);
		}
		slot = std::move(theme);
		break;
	}
	return slot.get();
}

// Reads each folder once until Reset and answers later questions from memory. A folder that does
// not exist is kept as an empty set, so its absence is remembered too.
const std::unordered_set<std::string>&
IconTheme::State::Listing(const std::string& folder)
{
	auto it = listings.find(folder);
	if (it != listings.end())
		return it->second;
	std::unordered_set<std::string>& names = listings[folder];
	if (DIR* dir = opendir(folder.c_str())) {
		while (struct dirent* entry = readdir(dir))
			names.insert(entry->d_name);
		closedir(dir);
	}
	return names;
}

std::string
IconTheme::State::FileIn(const std::string& folder, const std::string& name)
{
	const auto& names = Listing(folder);
	// With both formats in one folder the PNG wins.
	for (const char* extension : {".png", ".svg"}) {
		if (names.count(name + extension) != 0)
			return folder + "/" + name + extension;
	}
	return "";
}

// First takes a folder that fits the size, then the nearest one that has the icon. Asked for 32
// with only a fixed 24 and a fixed 48 holding it, the second pass picks 24, being 8 off against
// 16.
std::string
IconTheme::State::LookupIcon(const Theme& theme, const std::string& name, int size)
{
	for (const ThemeDir& dir : theme.dirs) {
		if (!matches_size(dir, size))
			continue;
		for (const std::string& base : bases) {
			std::string file = FileIn(base + "/" + theme.name + "/" + dir.name, name);
			if (!file.empty())
				return file;
		}
	}
	int best = INT_MAX;
	std::string closest;
	for (const ThemeDir& dir : theme.dirs) {
		int distance = size_distance(dir, size);
		// Ties stay with the earlier folder, and a folder that cannot improve the result is
		// skipped before its listing is read.
		if (distance >= best)
			continue;
		for (const std::string& base : bases) {
			std::string file = FileIn(base + "/" + theme.name + "/" + dir.name, name);
			if (!file.empty()) {
				closest = file;
				best = distance;
				// Other bases have the same distance for this folder, so the first hit is enough.
				break;
			}
		}
	}
	return closest;
}

IconTheme::IconTheme() : fState(new State) {}

IconTheme&
IconTheme::Default()
{
	static IconTheme* sTheme = new IconTheme;
	return *sTheme;
}

// Tries all names in one theme before going to the next: with "inode-directory" and "folder", a
// "folder" in the chosen theme beats an "inode-directory" in an inherited one. Returns an empty
// string when nothing is found.
std::string
IconTheme::Find(const std::vector<std::string>& names, int size)
{
	std::lock_guard<std::mutex> guard(fState->lock);
	fState->Load();
	for (const Theme* theme : fState->chain) {
		for (const std::string& name : names) {
			// Names with a slash would reach outside the icon folders.
			if (name.empty() || name.find('/') != std::string::npos)
				continue;
			std::string file = fState->LookupIcon(*theme, name, size);
			if (!file.empty())
				return file;
		}
	}
	for (const std::string& name : names) {
		if (name.empty() || name.find('/') != std::string::npos)
			continue;
		for (const std::string& folder : fState->pixmaps) {
			std::string file = fState->FileIn(folder, name);
			if (!file.empty())
				return file;
		}
	}
	return "";
}

std::string
IconTheme::ThemeName()
{
	std::lock_guard<std::mutex> guard(fState->lock);
	fState->Load();
	return fState->themeName;
}

// Forgets the settings read from the environment as well as the listings, so the next lookup sees
// changed variables and new files.
void
IconTheme::Reset()
{
	std::lock_guard<std::mutex> guard(fState->lock);
	fState->loaded = false;
	fState->themeName.clear();
	fState->bases.clear();
	fState->pixmaps.clear();
	fState->themes.clear();
	fState->chain.clear();
	fState->listings.clear();
}

// Pictures.

namespace {

// Box-filters straight RGBA of w × h into size × size (premultiplied while averaging), the
// picture fitted into the square and centred.
void
resample(const uint8_t* source, int width, int height, int size, std::vector<uint8_t>* out)
{
	out->assign((size_t)size * size * 4, 0);
	// The longer side fills the square. A 64 × 32 picture into 32 has scale 2, becomes 32 × 16 and
	// starts at row 8; the rows above and below stay transparent.
	double scale = (double)std::max(width, height) / size;
	// At least one pixel, as a very thin picture would round to none: 100 × 1 into 16 gives a
	// height of 0.16.
	int fittedW = std::max(1, (int)(width / scale + 0.5));
	int fittedH = std::max(1, (int)(height / scale + 0.5));
	int left = (size - fittedW) / 2, top = (size - fittedH) / 2;
	double sx = (double)width / fittedW, sy = (double)height / fittedH;
	for (int y = 0; y < fittedH; y++) {
		double y0 = y * sy, y1 = (y + 1) * sy;
		for (int x = 0; x < fittedW; x++) {
			double x0 = x * sx, x1 = (x + 1) * sx;
			double sum[4] = {0, 0, 0, 0}, weightSum = 0;
			for (int v = (int)y0; v < std::min(height, (int)std::ceil(y1)); v++) {
				// The share of this source row that the output pixel covers. Going from 48 to 32
				// an output pixel spans 1.5 source pixels, so the first one takes pixel 0 whole
				// and half of pixel 1.
				double wy = std::min(y1, v + 1.0) - std::max(y0, (double)v);
				for (int u = (int)x0; u < std::min(width, (int)std::ceil(x1)); u++) {
					double wx = std::min(x1, u + 1.0) - std::max(x0, (double)u);
					double weight = wx * wy;
					if (weight <= 0)
						continue;
					const uint8_t* p = source + ((size_t)v * width + u) * 4;
					// Colours count by their alpha, so that the hidden colour of transparent
					// pixels does not bleed into the edges.
					double alpha = p[3] / 255.0;
					sum[0] += p[0] * alpha * weight;
					sum[1] += p[1] * alpha * weight;
					sum[2] += p[2] * alpha * weight;
					sum[3] += alpha * weight;
					weightSum += weight;
				}
			}
			uint8_t* q = out->data() + ((size_t)(y + top) * size + x + left) * 4;
			if (weightSum <= 0 || sum[3] <= 0)
				continue;
			// Dividing by the summed alpha gives straight colour again, while the alpha itself is
			// averaged over the whole covered area.
			for (int c = 0; c < 3; c++)
				q[c] = (uint8_t)std::min(255.0, sum[c] / sum[3] + 0.5);
			q[3] = (uint8_t)std::min(255.0, sum[3] / weightSum * 255 + 0.5);
		}
	}
}

bool
load_png(const std::string& path, int size, std::vector<uint8_t>* rgba)
{
	png_image image;
	memset(&image, 0, sizeof image);
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return false;
	// Icons are small; anything huge is not one.
	if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
		// Once the header has been read, libpng holds memory that has to be released when the
		// picture is not finished.
		png_image_free(&image);
		return false;
	}
	// Asks libpng for 8-bit RGBA whatever the file's own format; the row stride of 0 below means
	// tightly packed rows.
	image.format = PNG_FORMAT_RGBA;
	std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
		png_image_free(&image);
		return false;
	}
	// A picture of the right size is passed on unfiltered, which keeps it sharp.
	if ((int)image.width == size && (int)image.height == size)
		*rgba = std::move(pixels);
	else
		resample(pixels.data(), (int)image.width, (int)image.height, size, rgba);
	return true;
}

bool
load_svg(const std::string& path, int size, std::vector<uint8_t>* rgba)
{
	GError* error = nullptr;
	RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
	if (handle == nullptr) {
		g_clear_error(&error);
		return false;
	}
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
	cairo_t* cr = cairo_create(surface);
	// librsvg fits the document into this square, so no resampling is needed afterwards.
	RsvgRectangle viewport = {0, 0, (double)size, (double)size};
	bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
	// Does nothing when no error was set.
	g_clear_error(&error);
	cairo_destroy(cr);
	// Pending drawing has to reach the memory before the pixels are read directly.
	cairo_surface_flush(surface);
	if (ok) {
		rgba->assign((size_t)size * size * 4, 0);
		const uint8_t* data = cairo_image_surface_get_data(surface);
		// Rows may be padded, so they are found by stride and not by size × 4.
		int stride = cairo_image_surface_get_stride(surface);
		for (int y = 0; y < size; y++) {
			const uint32_t* row = reinterpret_cast<const uint32_t*>(data + (size_t)y * stride);
			for (int x = 0; x < size; x++) {
				uint32_t pixel = row[x]; // premultiplied ARGB in a native word
				uint8_t* q = rgba->data() + ((size_t)y * size + x) * 4;
				unsigned alpha = pixel >> 24;
				q[3] = (uint8_t)alpha;
				if (alpha == 0)
					continue;
				for (int c = 0; c < 3; c++) {
					// The shift takes red, green and blue from bits 16, 8 and 0. Undoing the
					// premultiplication with rounding, a value of 64 at alpha 128 becomes (16320 +
					// 64) / 128 = 128.
					unsigned value = (pixel >> (16 - 8 * c)) & 0xff;
					q[c] = (uint8_t)std::min(255u, (value * 255 + alpha / 2) / alpha);
				}
			}
		}
	}
	cairo_surface_destroy(surface);
	g_object_unref(handle);
	return ok;
}

} // namespace

// Chooses the decoder by the extension, which must be lower case. Sizes outside 1 to 256 are
// refused before anything is allocated.
bool
load_icon_file(const std::string& path, int size, std::vector<uint8_t>* rgba)
{
	if (size <= 0 || size > 256)
		return false;
	size_t dot = path.rfind('.');
	std::string extension = dot == std::string::npos ? "" : path.substr(dot);
	if (extension == ".png")
		return load_png(path, size, rgba);
	if (extension == ".svg")
		return load_svg(path, size, rgba);
	return false;
}

void
rgba_to_cmap8(const uint8_t* rgba, int size, uint8_t* bits)
{
	const color_map* colors = system_colors();
	for (int i = 0; i < size * size; i++) {
		const uint8_t* p = rgba + (size_t)i * 4;
		// The index holds the top five bits of each channel: (48, 48, 56) becomes 6, 6 and 7,
		// which is entry 6343. The palette has no partial alpha, so 128 and above turns fully
		// opaque; a drawn pixel with 8 of 16 samples hit rounds to exactly 128 and stays visible.
		bits[i] = p[3] < 128
		              ? B_TRANSPARENT_8_BIT
		              : colors->index_map[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
	}
}

} // namespace kits::icons
