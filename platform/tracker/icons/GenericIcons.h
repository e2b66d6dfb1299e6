// The platform's own icons for the kinds of entries, the last step of every icon lookup.
//
// Drawn in code (GenericIcons.cpp) on a 32-unit grid, rendered at 16 and 32 pixels with 4 × 4
// samples per pixel and converted to B_CMAP8 (coverage below half is transparent). Rendered
// once per process and size; safe from any thread.
#pragma once

#include <storage/MimeType.h>
#include <support/SupportDefs.h>

namespace kits::icons {

enum class Kind
{
	File,
	Folder,
	Link,
	Query,
	Program,
	Volume,
	TrashEmpty,
	TrashFull,
	Count
};

const char* kind_name(Kind kind);

// The icon's CMAP8 bytes: 1024 for B_LARGE_ICON, 256 for B_MINI_ICON.
const uint8* generic_icon(Kind kind, icon_size size);

} // namespace kits::icons
