// KNodeMonitorParser: a mix-in that turns B_NODE_MONITOR messages into calls of four hooks
// (entry created, removed, moved, attribute changed) with the fields unpacked; KNodeMonitorFilter:
// the filter a view adds to itself so that every B_NODE_MONITOR message for it goes to its parser
// and never reaches MessageReceived.
//
// A field the platform left out (or sent as -1) arrives as -1 in its identifier, and a missing
// name as a ref without a name; the hooks are called all the same and must cope with both.
#pragma once

#include <app/MessageFilter.h>
#include <storage/EntryRef.h>

class BMessage;

class KNodeMonitorParser
{
public:
	virtual void ParseNodeMonitorMessage(BMessage* message);
	virtual void EntryCreated(entry_ref ref);
	virtual void EntryRemoved(int64 node, node_ref directory);
	virtual void EntryMoved(int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory);
	virtual void AttrChanged(node_ref* node);

protected:
	~KNodeMonitorParser() = default;
};

class KNodeMonitorFilter : public BMessageFilter
{
public:
	KNodeMonitorFilter();
	filter_result Filter(BMessage* message, BHandler** target) override;
};
