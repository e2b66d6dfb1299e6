// Unflattens arbitrary bytes as a message. Whatever the input, unflattening either fails or
// gives a message whose flattened form is exactly the bytes it was read from, and reading that
// again gives the same bytes; the stream and the buffer forms agree.
#include <app/Message.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_message_unflatten: %s\n", what);
		abort();
	}
}

std::vector<char>
flatten(const BMessage& message)
{
	std::vector<char> bytes((size_t)message.FlattenedSize());
	check(message.Flatten(bytes.data(), (ssize_t)bytes.size()) == B_OK, "flatten failed");
	return bytes;
}

// Walks every field the way a reader of an unknown message would.
void
walk(const BMessage& message, int depth)
{
	const char* name;
	type_code type;
	int32 count;
	for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
		for (int32 j = 0; j < count; j++) {
			const void* data;
			ssize_t size;
			check(message.FindData(name, type, j, &data, &size) == B_OK, "item not found");
			if (type == B_STRING_TYPE) {
				const char* string;
				check(message.FindString(name, j, &string) == B_OK, "string not found");
			} else if (type == B_MESSAGE_TYPE) {
				BMessage nested;
				check(message.FindMessage(name, j, &nested) == B_OK, "nested message lost");
				walk(nested, depth + 1);
			}
		}
	}
	BMessage copy(message);
	check(flatten(copy) == flatten(message), "a copy flattens differently");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);
	BMessage message;
	status_t status = message.Unflatten(bytes, (ssize_t)size);

	BMemoryIO stream(static_cast<const void*>(data), size);
	BMessage fromStream;
	status_t streamStatus = fromStream.Unflatten(&stream);
	check((status == B_OK) == (streamStatus == B_OK), "stream and buffer forms disagree");
	if (status != B_OK) {
		check(message.IsEmpty() && message.what == 0, "a failed unflatten changed the message");
		return 0;
	}

	std::vector<char> flat = flatten(message);
	check(flat.size() <= size && memcmp(flat.data(), bytes, flat.size()) == 0,
	    "flattening does not give back the bytes read");
	check(flatten(fromStream) == flat, "the stream form read something else");
	BMessage again;
	check(again.Unflatten(flat.data(), (ssize_t)flat.size()) == B_OK, "cannot re-read");
	check(flatten(again) == flat, "the round trip is not stable");
	walk(message, 0);
	return 0;
}
