/*
 * Looks up the program's two icon resources, turns their palette indexes into colours through the
 * system colour map and appends both to one array. X11DisplayImpl::ApplyIdentity asks for it once
 * and keeps the result for later windows.
 */
#include "display/x11/ProgramIcon.h"

#include <app/Application.h>
#include <interface/GraphicsDefs.h>
#include <storage/Resources.h>

namespace BPrivate {

std::vector<unsigned long>
program_icon_property()
{
	std::vector<unsigned long> property;
	BResources* resources = BApplication::AppResources();
	if (resources == nullptr)
		return property;
	const color_map* colors = system_colors();
	struct
	{
		type_code type;
		const char* name;
		int32 size;
	} icons[] = {{'MICN', "BEOS:M:STD_ICON", 16}, {'ICON', "BEOS:L:STD_ICON", 32}};
	for (const auto& icon : icons) {
		size_t length = 0;
		const uint8* bits =
		    static_cast<const uint8*>(resources->LoadResource(icon.type, icon.name, &length));
		// One byte per pixel: 256 bytes for 16 x 16, 1024 for 32 x 32. An icon of another length
		// is left out, the other still used.
		if (bits == nullptr || length != (size_t)icon.size * icon.size)
			continue;
		property.push_back(icon.size);
		property.push_back(icon.size);
		for (size_t i = 0; i < length; i++) {
			if (bits[i] == B_TRANSPARENT_MAGIC_CMAP8) {
				property.push_back(0);
				continue;
			}
			rgb_color c = colors->color_list[bits[i]];
			property.push_back(0xff000000ul | (unsigned long)c.red << 16 |
			                   (unsigned long)c.green << 8 | c.blue);
		}
	}
	return property;
}

} // namespace BPrivate
