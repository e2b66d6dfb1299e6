// The BString forms of truncation.
#include <interface/Font.h>

#include <interface/font/FontEngine.h>
#include <support/String.h>

void
BFont::TruncateString(BString* inOut, uint32 mode, float width) const
{
	// A null string is left alone.
	if (inOut == nullptr)
		return;
	// The shortened text gets its own std::string, so inOut is rewritten only after its old
	// characters have been read.
	std::string result = BPrivate::truncate_text(*this, inOut->String(), mode, width);
	inOut->SetTo(result.c_str());
}

void
BFont::GetTruncatedStrings(const char* in[], int32 count, uint32 mode, float width,
	BString out[]) const
{
	if (in == nullptr || out == nullptr)
		return;
	// A zero or negative count writes nothing.
	for (int32 i = 0; i < count; i++)
		out[i].SetTo(BPrivate::truncate_text(*this, in[i], mode, width).c_str());
}
