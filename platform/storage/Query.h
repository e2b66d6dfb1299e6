// BQuery: the entries of one volume that satisfy a predicate.
//
// The predicate is the platform's query language (storage/query/Predicate.h has its grammar),
// given as text (SetPredicate) or built term by term in reverse Polish order (PushAttr,
// PushString …, PushOp). Fetch starts a walk of the volume from its root, never crossing into
// another mount, and GetNextRef/GetNextEntry/GetNextDirents stream the matches as they are
// found, so the first ones come quickly on a large volume. Attributes are read through the
// attribute store; "BEOS:TYPE" is the stored type, else a guess by name. A malformed predicate
// is refused with B_BAD_VALUE; ErrorMessage() then says what is wrong and where. Nothing in a
// predicate is ever run or handed to a shell or to SQL.
//
// Queries are one-shot: SetTarget (live queries) is refused with B_UNSUPPORTED, and later
// changes of the file system are not reported through a query.
//
// Owned by its user; one thread at a time.
#pragma once

#include <storage/EntryList.h>

#include <memory>
#include <string>
#include <vector>

class BMessenger;
class BString;
class BVolume;

namespace kits::query {
class Predicate;
class VolumeWalk;
} // namespace kits::query

enum query_op
{
	B_INVALID_OP = 0,
	B_EQ,
	B_GT,
	B_GE,
	B_LT,
	B_LE,
	B_NE,
	B_CONTAINS,
	B_BEGINS_WITH,
	B_ENDS_WITH,
	B_AND = 0x101,
	B_OR,
	B_NOT,
};

class BQuery : public BEntryList
{
public:
	BQuery();
	virtual ~BQuery();

	// Forgets the predicate, the volume and any fetch.
	status_t Clear();

	// Building a predicate in reverse Polish order: operands, then the operator that takes
	// them. Refused once fetched.
	status_t PushAttr(const char* name);
	status_t PushOp(query_op op);
	status_t PushUInt32(uint32 value);
	status_t PushInt32(int32 value);
	status_t PushUInt64(uint64 value);
	status_t PushInt64(int64 value);
	status_t PushFloat(float value);
	status_t PushDouble(double value);
	status_t PushString(const char* value, bool caseInsensitive = false);
	status_t PushDate(const char* date);

	status_t SetVolume(const BVolume* volume);
	status_t SetPredicate(const char* expression);
	// Live queries are not offered: B_UNSUPPORTED.
	status_t SetTarget(BMessenger target);
	bool IsLive() const { return false; }

	// The predicate as text (built from the pushed terms when there are any).
	status_t GetPredicate(char* buffer, size_t length);
	status_t GetPredicate(BString* predicate);
	size_t PredicateLength();

	dev_t TargetDevice() const { return fDevice; }

	// Why the last SetPredicate or Fetch refused the predicate ("" when it did not).
	const char* ErrorMessage() const { return fError.c_str(); }

	status_t Fetch();

	status_t GetNextEntry(BEntry* entry, bool traverse = false) override;
	status_t GetNextRef(entry_ref* ref) override;
	int32 GetNextDirents(struct dirent* buffer, size_t length, int32 count = INT32_MAX) override;
	status_t Rewind() override;
	int32 CountEntries() override;

private:
	BQuery(const BQuery&) = delete;
	BQuery& operator=(const BQuery&) = delete;

	status_t _Push(std::string operand);
	status_t _BuildPredicate();
	status_t _Parse();
	status_t _Next(entry_ref* ref, ino_t* node);

	dev_t fDevice;
	std::string fPredicate;
	std::vector<std::string> fStack; // pushed operands and terms
	std::string fError;
	std::shared_ptr<const kits::query::Predicate> fParsed;
	std::unique_ptr<kits::query::VolumeWalk> fWalk;
	bool fFetched;
};
