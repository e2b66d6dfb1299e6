// What BMessage's item storage costs: unflattening stays within a small multiple of its input,
// and the chunked storage keeps item order and pointers through adds and removals.
#include <app/Message.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KITS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KITS_TEST_ASAN 1
#endif
#ifdef KITS_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Bytes the process has allocated now. The C library's count includes its per-block
// overhead; the sanitizer's allocator counts what was asked for.
size_t
allocated_bytes()
{
#ifdef KITS_TEST_ASAN
	return __sanitizer_get_current_allocated_bytes();
#else
	struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
#endif
}

std::vector<char>
flatten(const BMessage& message)
{
	std::vector<char> bytes((size_t)message.FlattenedSize());
	EXPECT_EQ(message.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	return bytes;
}

} // namespace

TEST(MessageMemory, UnflatteningTakesASmallMultipleOfTheInput)
{
	struct Case
	{
		const char* label;
		void (*build)(BMessage*);
		double maxRatio; // memory taken per input byte
	};
	const Case cases[] = {
	    {"a million 1-byte items",
	        [](BMessage* m) {
		        for (int i = 0; i < 1 << 20; i++)
			        m->AddInt8("byte", (int8)i);
	        },
	        1.5},
	    {"empty strings (5 input bytes each)",
	        [](BMessage* m) {
		        for (int i = 0; i < 200000; i++)
			        m->AddString("text", "");
	        },
	        4},
	    {"many fields of one byte",
	        [](BMessage* m) {
		        for (int i = 0; i < 40000; i++)
			        m->AddInt8(("f" + std::to_string(i)).c_str(), 1);
	        },
	        8},
	};
	for (const Case& c : cases) {
		std::vector<char> flat;
		{
			BMessage source;
			c.build(&source);
			flat = flatten(source);
		}
		BMessage message;
		size_t before = allocated_bytes();
		ASSERT_EQ(message.Unflatten(flat.data(), (ssize_t)flat.size()), B_OK) << c.label;
		size_t taken = allocated_bytes() - before;
		EXPECT_LE((double)taken, c.maxRatio * (double)flat.size())
		    << c.label << ": " << taken << " bytes for " << flat.size() << " flattened";
		EXPECT_EQ(flatten(message), flat) << c.label;
	}
}

// Items live in chunks of growing size; removal moves later items down across chunk ends.
TEST(MessageMemory, ItemsKeepOrderAndPointersAcrossChunks)
{
	struct Kind
	{
		const char* label;
		bool fixedSize;
		size_t size; // variable items of up to 8 bytes are kept inline, longer ones apart
	};
	const Kind kinds[] = {{"fixed", true, 4}, {"short", false, 3}, {"long", false, 20}};
	for (const Kind& kind : kinds) {
		auto item = [&](int value) {
			std::string bytes(kind.size, '.');
			bytes.replace(0, std::to_string(value).size(), std::to_string(value));
			return bytes;
		};
		// Built by adding (chunks of 1, 1, 2, 4 …), and read back from bytes (a first chunk
		// of exactly the count, then doubling).
		BMessage built;
		std::vector<std::string> model;
		for (int i = 0; i < 37; i++) {
			model.push_back(item(i));
			ASSERT_EQ(
			    built.AddData("v", B_RAW_TYPE, model.back().data(), kind.size, kind.fixedSize),
			    B_OK);
		}
		std::vector<char> flat = flatten(built);
		BMessage read;
		ASSERT_EQ(read.Unflatten(flat.data(), (ssize_t)flat.size()), B_OK);

		for (BMessage* message : {&built, &read}) {
			std::vector<std::string> expected = model;
			const void* first = nullptr;
			ssize_t size = 0;
			ASSERT_EQ(message->FindData("v", B_RAW_TYPE, 0, &first, &size), B_OK);
			for (int i = 37; i < 100; i++) {
				expected.push_back(item(i));
				ASSERT_EQ(message->AddData(
				              "v", B_RAW_TYPE, expected.back().data(), kind.size, kind.fixedSize),
				    B_OK);
			}
			const void* again = nullptr;
			ASSERT_EQ(message->FindData("v", B_RAW_TYPE, 0, &again, &size), B_OK);
			EXPECT_EQ(first, again) << kind.label << ": adding moved the first item";

			// The last item, chunk ends of both layouts, the first, and what lies between.
			for (int index : {99, 63, 37, 31, 15, 0, 1, 50}) {
				ASSERT_EQ(message->RemoveData("v", index), B_OK);
				expected.erase(expected.begin() + index);
			}
			int32 count = 0;
			type_code type;
			ASSERT_EQ(message->GetInfo("v", &type, &count), B_OK);
			ASSERT_EQ((size_t)count, expected.size());
			for (int32 i = 0; i < count; i++) {
				const void* data = nullptr;
				ASSERT_EQ(message->FindData("v", B_RAW_TYPE, i, &data, &size), B_OK);
				ASSERT_EQ((size_t)size, kind.size);
				EXPECT_EQ(std::string(static_cast<const char*>(data), kind.size), expected[i])
				    << kind.label << " item " << i;
			}
			// A replaced item, taken from an item of the same field.
			const void* source = nullptr;
			ASSERT_EQ(message->FindData("v", B_RAW_TYPE, 5, &source, &size), B_OK);
			ASSERT_EQ(message->ReplaceData("v", B_RAW_TYPE, 2, source, size), B_OK);
			const void* replaced = nullptr;
			ASSERT_EQ(message->FindData("v", B_RAW_TYPE, 2, &replaced, &size), B_OK);
			EXPECT_EQ(std::string(static_cast<const char*>(replaced), kind.size), expected[5]);
			expected[2] = expected[5];

			// Shrinking gives chunks back; growing again takes new ones.
			while (expected.size() > 3) {
				ASSERT_EQ(message->RemoveData("v", 1), B_OK);
				expected.erase(expected.begin() + 1);
			}
			for (int i = 100; i < 140; i++) {
				expected.push_back(item(i));
				ASSERT_EQ(message->AddData(
				              "v", B_RAW_TYPE, expected.back().data(), kind.size, kind.fixedSize),
				    B_OK);
			}
			BMessage copy(*message);
			for (const BMessage* m : {(const BMessage*)message, (const BMessage*)&copy}) {
				for (size_t i = 0; i < expected.size(); i++) {
					const void* data = nullptr;
					ASSERT_EQ(m->FindData("v", B_RAW_TYPE, (int32)i, &data, &size), B_OK);
					EXPECT_EQ(std::string(static_cast<const char*>(data), kind.size), expected[i])
					    << kind.label << " item " << i << " after regrowing";
				}
			}
		}
	}
}
