#include <interface/ListItem.h>

#include <app/Message.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListView.h>
#include <interface/View.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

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

// The slabs of list items. Each thread bumps through a slab of its own; every item carries, in
// the 16 bytes before it, the slab it came from (null for one too large for a slab, which has
// a heap block of its own). A slab counts its live items, starting from a large bias that its
// thread takes off, less the items it handed out, when it moves on to a new slab (or ends): so
// the count reaches zero exactly once, at the last of the deletes and the retirement, and
// whoever brings it there frees the slab. The count sits alone in the slab's first cache line,
// which only deletes write after the slab is set up.
namespace {

constexpr size_t kSlabSize = 16 * 1024;
constexpr size_t kSlabHeader = 64;
constexpr size_t kItemHeader = 16;
// Items larger than this take a heap block of their own.
constexpr size_t kLargestSlabItem = 1024;
constexpr int64 kLiveBias = int64(1) << 40;

struct ItemSlab
{
	std::atomic<int64> live;
};

void
release_slab(ItemSlab* slab, int64 count)
{
	if (slab->live.fetch_sub(count, std::memory_order_acq_rel) != count)
		return;
	slab->~ItemSlab();
	ASAN_UNPOISON_MEMORY_REGION(slab, kSlabSize);
	free(slab);
}

struct ThreadSlab
{
	ItemSlab* slab = nullptr;
	char* next = nullptr;
	char* end = nullptr;
	int64 handed = 0;

	void Retire()
	{
		if (slab != nullptr)
			release_slab(slab, kLiveBias - handed);
		slab = nullptr;
		next = end = nullptr;
		handed = 0;
	}
	~ThreadSlab();
};

// Set once the thread's slab has been retired at its end (a trivial thread_local, so it is
// still readable then): items made later still come from the heap.
thread_local bool sSlabGone = false;
thread_local ThreadSlab sSlab;

ThreadSlab::~ThreadSlab()
{
	Retire();
	sSlabGone = true;
}

void*
own_block(size_t size)
{
	void* block = malloc(kItemHeader + size);
	if (block == nullptr)
		throw std::bad_alloc();
	*static_cast<ItemSlab**>(block) = nullptr;
	return static_cast<char*>(block) + kItemHeader;
}

} // namespace

void*
BListItem::operator new(size_t size)
{
	size_t room = (kItemHeader + size + 15) & ~size_t(15);
	if (size > kLargestSlabItem || sSlabGone)
		return own_block(size);
	ThreadSlab& own = sSlab;
	if (own.slab == nullptr || (size_t)(own.end - own.next) < room) {
		own.Retire();
		void* memory = malloc(kSlabSize);
		if (memory == nullptr)
			throw std::bad_alloc();
		own.slab = new (memory) ItemSlab{{kLiveBias}};
		own.next = static_cast<char*>(memory) + kSlabHeader;
		own.end = static_cast<char*>(memory) + kSlabSize;
	}
	char* block = own.next;
	own.next += room;
	own.handed++;
	*reinterpret_cast<ItemSlab**>(block) = own.slab;
	return block + kItemHeader;
}

void
BListItem::operator delete(void* item, size_t size) noexcept
{
	if (item == nullptr)
		return;
	char* block = static_cast<char*>(item) - kItemHeader;
	ItemSlab* slab = *reinterpret_cast<ItemSlab**>(block);
	if (slab == nullptr) {
		free(block);
		return;
	}
	// A deleted item's bytes are never handed out again: a later touch is a fault the
	// address sanitizer reports.
	ASAN_POISON_MEMORY_REGION(block, kItemHeader + size);
	release_slab(slab, 1);
}
