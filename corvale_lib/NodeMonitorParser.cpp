/*
 * Unpacks a node monitor message by its opcode and hands the pieces to one virtual hook; the
 * default hooks do nothing, so a subclass overrides just the events it needs. The filter finds the
 * parser by casting the message's target handler, so hooks run inside the filter call, on the
 * looper's thread, before normal dispatch.
 */
#include "corvale_lib/NodeMonitorParser.h"

#include <app/Handler.h>
#include <app/Message.h>
#include <storage/NodeMonitor.h>

namespace {

int32
int32_field(BMessage* message, const char* name)
{
	int32 value;
	return message->FindInt32(name, &value) == B_OK ? value : -1;
}

int64
int64_field(BMessage* message, const char* name)
{
	int64 value;
	return message->FindInt64(name, &value) == B_OK ? value : -1;
}

// The string stays owned by the message; entry_ref's constructor copies it, so a ref kept by a
// hook outlives the message.
const char*
name_field(BMessage* message)
{
	const char* name;
	return message->FindString("name", &name) == B_OK ? name : nullptr;
}

} // namespace

void
KNodeMonitorParser::ParseNodeMonitorMessage(BMessage* message)
{
	int32 opcode;
	if (message == nullptr || message->FindInt32("opcode", &opcode) != B_OK)
		return;
	dev_t device = dev_t(int32_field(message, "device"));
	switch (opcode) {
		case B_ENTRY_CREATED:
			EntryCreated(entry_ref(device, ino_t(int64_field(message, "directory")),
			    name_field(message)));
			break;
		case B_ENTRY_REMOVED:
			EntryRemoved(int64_field(message, "node"),
			    node_ref(device, ino_t(int64_field(message, "directory"))));
			break;
		case B_ENTRY_MOVED: {
			// One device serves both directories, because an entry cannot move between volumes.
			ino_t to = ino_t(int64_field(message, "to directory"));
			ino_t from = ino_t(int64_field(message, "from directory"));
			EntryMoved(int64_field(message, "node"), entry_ref(device, to, name_field(message)),
			    node_ref(device, to), node_ref(device, from));
			break;
		}
		case B_ATTR_CHANGED: {
			// The hook gets a pointer to this local and must copy it to keep it.
			node_ref node(device, ino_t(int64_field(message, "node")));
			AttrChanged(&node);
			break;
		}
		default:
			break; // stat changes, mounts: nothing here
	}
}

void
KNodeMonitorParser::EntryCreated(entry_ref)
{
}

void
KNodeMonitorParser::EntryRemoved(int64, node_ref)
{
}

void
KNodeMonitorParser::EntryMoved(int64, entry_ref, node_ref, node_ref)
{
}

void
KNodeMonitorParser::AttrChanged(node_ref*)
{
}

KNodeMonitorFilter::KNodeMonitorFilter() : BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, B_NODE_MONITOR)
{
}

filter_result
KNodeMonitorFilter::Filter(BMessage* message, BHandler** target)
{
	auto* parser = target != nullptr ? dynamic_cast<KNodeMonitorParser*>(*target) : nullptr;
	if (parser == nullptr)
		return B_DISPATCH_MESSAGE;
	parser->ParseNodeMonitorMessage(message);
	// Skipped whatever the opcode: B_STAT_CHANGED, say, ends here with no hook called.
	return B_SKIP_MESSAGE;
}
