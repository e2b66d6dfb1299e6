// The drawing state of one view and its saved levels (PushState/PopState).
//
// Private to the view side of the kit. Owned by its view; used with the view's window locked.
#pragma once

#include <interface/Region.h>
#include <interface/painter/Painter.h>

#include <vector>

namespace BPrivate {

class ViewState
{
public:
	struct Level
	{
		DrawState draw;
		BPoint pen;
		bool hasClip = false;
		BRegion clip; // view coordinates
		bool hasInherited = false;
		BRegion inherited; // what the levels below allow
	};

	// The current level. draw.origin is the view's own SetOrigin(), not the surface origin.
	Level current;
	std::vector<Level> saved;

	// The clipping the levels ask for (view coordinates); false when they ask for none.
	bool EffectiveClip(BRegion* out) const
	{
		if (!current.hasClip && !current.hasInherited)
			return false;
		if (current.hasClip && current.hasInherited) {
			*out = current.clip;
			out->IntersectWith(&current.inherited);
		} else {
			*out = current.hasClip ? current.clip : current.inherited;
		}
		return true;
	}

	void Push()
	{
		saved.push_back(current);
		BRegion effective;
		if (EffectiveClip(&effective)) {
			current.inherited = effective;
			current.hasInherited = true;
		}
		current.hasClip = false;
		current.clip.MakeEmpty();
	}

	bool Pop()
	{
		if (saved.empty())
			return false;
		current = saved.back();
		saved.pop_back();
		return true;
	}
};

} // namespace BPrivate
