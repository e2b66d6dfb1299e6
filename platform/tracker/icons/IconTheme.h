// The desktop's icon theme: the freedesktop Icon Theme Specification's lookup.
//
// The theme is $KITS_ICON_THEME, else the user's GTK setting (gtk-icon-theme-name in
// $XDG_CONFIG_HOME/gtk-3.0/settings.ini or gtk-4.0/settings.ini), else KDE's ([Icons] Theme in
// $XDG_CONFIG_HOME/kdeglobals), else "Adwaita" when installed; then the themes it inherits,
// and "hicolor" last. Themes live in the base folders $HOME/.icons, $XDG_DATA_HOME/icons and
// each $XDG_DATA_DIRS/icons: the first index.theme found describes a theme (its Directories
// and ScaledDirectories with Size, Scale, Type Fixed/Scalable/Threshold, MinSize, MaxSize,
// Threshold, and Inherits), and icons are looked for in that theme's folder of every base
// folder. For a list of names, each theme of the chain is asked for every name before the
// next theme: first a folder that matches the size exactly, else the folder of the least
// size distance; PNG before SVG (XPM is not read). Names no theme has are looked for in each
// $XDG_DATA_DIRS/pixmaps.
//
// The environment and the themes' files are read on first use and kept (folder listings
// included); Reset reads them again. Serialised internally: safe from any thread, but meant
// for cache misses only (tracker/icons/IconLookup.h caches what it finds per type).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kits::icons {

class IconTheme
{
public:
	static IconTheme& Default();

	// The file of the first of `names` found at `size` pixels (scale 1); empty when none.
	std::string Find(const std::vector<std::string>& names, int size);
	// The name of the user's theme as chosen above.
	std::string ThemeName();
	void Reset();

	struct State;

private:
	IconTheme();
	State* fState;
};

// An icon file as straight (not premultiplied) RGBA bytes, scaled to size × size (kept square:
// a wide picture is fitted and centred). PNG through libpng, SVG through librsvg; false when
// the file cannot be read.
bool load_icon_file(const std::string& path, int size, std::vector<uint8_t>* rgba);

// RGBA of size × size into B_CMAP8 bytes through the system palette's inverse table; alpha
// below half becomes B_TRANSPARENT_8_BIT.
void rgba_to_cmap8(const uint8_t* rgba, int size, uint8_t* bits);

} // namespace kits::icons
