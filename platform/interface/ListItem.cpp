#include <interface/ListItem.h>

#include <app/Message.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListView.h>
#include <interface/View.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>

BListItem::BListItem(uint32 outlineLevel, bool expanded)
    : fOutlineLevel(outlineLevel), fExpanded(expanded)
{
}

BListItem::BListItem(BMessage* archive) : BArchivable(archive), fOutlineLevel(0), fExpanded(true)
{
	if (archive == nullptr)
		return;
	bool flag;
	if (archive->FindBool("_sel", &flag) == B_OK)
		fSelected = flag;
	if (archive->FindBool("_disable", &flag) == B_OK)
		fDisabled = flag;
	if (archive->FindBool("_li_expanded", &flag) == B_OK)
		fExpanded = flag;
	int32 level;
	if (archive->FindInt32("_lioutline", &level) == B_OK && level >= 0)
		fOutlineLevel = uint32(level);
}

BListItem::~BListItem()
{
	if (fList != nullptr)
		fList->ItemDeleted(this);
}

status_t
BListItem::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, deep);
	if (status == B_OK && fSelected)
		status = into->AddBool("_sel", true);
	if (status == B_OK && fDisabled)
		status = into->AddBool("_disable", true);
	if (status == B_OK && !fExpanded)
		status = into->AddBool("_li_expanded", false);
	if (status == B_OK && fOutlineLevel != 0)
		status = into->AddInt32("_lioutline", int32(fOutlineLevel));
	return status;
}

void
BListItem::Update(BView* owner, const BFont* font)
{
	font_height height;
	font->GetHeight(&height);
	SetHeight(std::ceil(height.ascent + height.descent + height.leading));
	if (owner != nullptr)
		SetWidth(owner->Bounds().Width());
}

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded)
{
	SetText(text);
}

BStringItem::BStringItem(BMessage* archive) : BListItem(archive)
{
	const char* text = nullptr;
	if (archive != nullptr && archive->FindString("_label", &text) == B_OK)
		SetText(text);
}

BStringItem::~BStringItem()
{
	free(fText);
}

BArchivable*
BStringItem::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BStringItem"))
		return nullptr;
	return new BStringItem(archive);
}

B_REGISTER_ARCHIVABLE(BStringItem);

status_t
BStringItem::Archive(BMessage* into, bool deep) const
{
	status_t status = BListItem::Archive(into, deep);
	if (status == B_OK && fText != nullptr)
		status = into->AddString("_label", fText);
	return status;
}

void
BStringItem::SetText(const char* text)
{
	free(fText);
	fText = text != nullptr ? strdup(text) : nullptr;
}

void
BStringItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	font_height height;
	font->GetHeight(&height);
	fBaselineOffset = 2 + std::ceil(height.ascent + height.leading / 2);
	SetHeight(Height() + 4);
	if (fText != nullptr)
		SetWidth(std::max(Width(), font->StringWidth(fText) + 8));
}

void
BStringItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	rgb_color low = owner->LowColor();
	rgb_color high = owner->HighColor();
	if (IsSelected() || complete) {
		rgb_color fill = IsSelected() ? tint_color(low, B_DARKEN_2_TINT) : low;
		owner->SetHighColor(fill);
		owner->FillRect(frame);
		owner->SetLowColor(fill);
	}
	rgb_color text = ui_color(B_DOCUMENT_TEXT_COLOR);
	if (!IsEnabled())
		text = tint_color(text, B_DISABLED_LABEL_TINT);
	owner->SetHighColor(text);
	if (fText != nullptr)
		owner->DrawString(fText, BPoint(frame.left + 4, frame.top + fBaselineOffset));
	owner->SetHighColor(high);
	owner->SetLowColor(low);
}
