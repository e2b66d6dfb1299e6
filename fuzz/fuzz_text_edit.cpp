// Runs a script of edits from the input on a text view (no window): insertions of raw bytes at
// raw offsets, deletions, selections, limits. After each step the text must be valid UTF-8, no
// longer than the limit, and the selection must lie between characters.
#include <app/Clipboard.h>
#include <interface/TextView.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool
valid(const std::string& text)
{
	std::string repaired;
	BPrivate::repair_utf8(text.data(), text.size(), &repaired);
	return repaired == text;
}

bool
boundary(const std::string& text, int32 offset)
{
	return offset >= 0 && size_t(offset) <= text.size()
	       && (size_t(offset) == text.size() || (uint8(text[size_t(offset)]) & 0xc0) != 0x80);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static BTextView* view = new BTextView(BRect(0, 0, 199, 99), "fuzz", BRect(2, 2, 120, 97), 0);
	view->SetMaxBytes(INT32_MAX);
	view->SetText("");
	size_t i = 0;
	auto take = [&](size_t n) {
		size_t got = std::min(n, size - i);
		i += got;
		return got;
	};
	while (i < size) {
		uint8 op = data[i++];
		size_t start = i;
		size_t n = take(op >> 4);
		const char* bytes = reinterpret_cast<const char*>(data + start);
		int32 a = n > 0 ? int32(uint8(bytes[0])) - 8 : 0;
		int32 b = n > 1 ? int32(uint8(bytes[1])) - 8 : 0;
		switch (op & 0x7) {
			case 0:
				view->Insert(bytes, int32(n));
				break;
			case 1:
				view->Insert(a, bytes, int32(n));
				break;
			case 2:
				view->Delete(a, b);
				break;
			case 3:
				view->Select(a, b);
				break;
			case 4:
				view->SetMaxBytes(a + 8);
				break;
			case 5:
				view->DisallowChar(uint32(a + 8));
				break;
			case 6:
				view->SetWordWrap((a & 1) != 0);
				break;
			default:
				view->Undo(nullptr);
				break;
		}
		std::string text(view->Text(), size_t(view->TextLength()));
		if (strlen(view->Text()) != text.size())
			abort();
		int32 s, e;
		view->GetSelection(&s, &e);
		if (!valid(text) || text.size() > size_t(view->MaxBytes()) || !boundary(text, s)
		    || !boundary(text, e) || s > e || view->OffsetAt(view->CountLines()) != view->TextLength())
		{
			fprintf(stderr, "op %d valid %d size %zu max %d s %d e %d lines %d\n", op & 7, valid(text), text.size(), view->MaxBytes(), s, e, view->CountLines());
			abort();
		}
	}
	return 0;
}

// Fontconfig keeps its configuration until the process ends.
extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libfontconfig\n";
}
