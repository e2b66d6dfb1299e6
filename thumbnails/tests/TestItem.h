// A thumbnail item of a fixed size that fills its frame with one colour and counts its draws.
#pragma once

#include "thumbnails/Thumbnail.h"

#include <app/Message.h>
#include <interface/View.h>

struct TestItem : KThumbnailItem
{
	TestItem(float width, float height, rgb_color color = {200, 0, 0, 255}, int32 tag = 0) :
	    fWidth(width), fHeight(height), fColor(color), fTag(tag)
	{
	}
	void Draw(BView* view, BRect frame, bool, bool, bool) override
	{
		draws++;
		view->SetHighColor(fColor);
		// The content only: the rest of the frame (spacing, a taller neighbour) stays empty.
		view->FillRect(
		    BRect(frame.left, frame.top, frame.left + Width() - 1, frame.top + Height() - 1));
	}
	void Update(BView*, BFont*) override
	{
		SetWidth(fWidth);
		SetHeight(fHeight);
	}
	bool AcceptMessage(const BMessage*) override { return accepts; }
	void Archive(BMessage* into) override { into->AddInt32("tag", fTag); }

	float fWidth, fHeight;
	rgb_color fColor;
	int32 fTag;
	int draws = 0;
	bool accepts = false;
};
