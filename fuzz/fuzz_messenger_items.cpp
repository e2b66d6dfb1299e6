// Messenger items in messages from outside: bytes that unflatten as a message are read as it,
// other bytes become 16-byte messenger items. Every messenger found is asked about its target
// (valid, local, the looper, a lock without waiting) and, when the target is a looper of this
// process, sent a message; none of it may crash or hang, and the items survive a round trip.
// Nothing is ever sent to another process.
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_messenger_items: %s\n", what);
		abort();
	}
}

// A running looper of this process, so that some messengers name a real target.
BLooper*
local_looper()
{
	static BLooper* looper = [] {
		BLooper* made = new BLooper("fuzz target");
		made->Run();
		return made;
	}();
	return looper;
}

void
use(const BMessenger& messenger)
{
	messenger.IsValid();
	if (messenger.Team() != getpid())
		return;
	check(messenger.IsTargetLocal(), "a messenger of this team is not local");
	BLooper* looper = nullptr;
	BHandler* handler = messenger.Target(&looper);
	if (handler != nullptr)
		check(looper != nullptr, "a target without its looper");
	if (messenger.LockTargetWithTimeout(0) == B_OK) {
		BLooper* locked = nullptr;
		messenger.Target(&locked);
		if (locked != nullptr)
			locked->Unlock();
	}
	BMessage note('fzzz');
	messenger.SendMessage(&note, (BHandler*)nullptr, 0);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessenger real(local_looper());
	BMessage message;
	if (message.Unflatten(reinterpret_cast<const char*>(data), (ssize_t)size) != B_OK) {
		message.MakeEmpty();
		for (size_t offset = 0; offset + BMessenger::kFlattenedSize <= size;
		     offset += BMessenger::kFlattenedSize)
			message.AddData("messengers", B_MESSENGER_TYPE, data + offset,
			    BMessenger::kFlattenedSize, true);
		// A messenger that surely names a target, so the local path is taken too.
		message.AddMessenger("messengers", real);
	}

	const char* name;
	type_code type;
	int32 count;
	for (int32 i = 0; message.GetInfo(B_MESSENGER_TYPE, i, &name, &type, &count) == B_OK; i++) {
		for (int32 j = 0; j < count; j++) {
			BMessenger messenger;
			if (message.FindMessenger(name, j, &messenger) != B_OK)
				continue;
			use(messenger);
			// The item flattens back to what it was read from, and through a message too.
			char flat[BMessenger::kFlattenedSize];
			messenger.Flatten(flat);
			BMessenger back;
			check(back.Unflatten(flat, sizeof flat) == B_OK, "cannot re-read a messenger");
			check(back == messenger, "the round trip changed a messenger");
			BMessage carrier;
			carrier.AddMessenger("m", messenger);
			std::vector<char> bytes((size_t)carrier.FlattenedSize());
			check(carrier.Flatten(bytes.data(), (ssize_t)bytes.size()) == B_OK, "flatten failed");
			BMessage read;
			check(read.Unflatten(bytes.data(), (ssize_t)bytes.size()) == B_OK, "unflatten failed");
			BMessenger carried;
			check(read.FindMessenger("m", &carried) == B_OK && carried == messenger,
			    "a message lost a messenger");
		}
	}
	return 0;
}
