/*
 * Turns a predicate and a volume into a stream of matching entries. Pushed operands and operators
 * are folded into bracketed text on fStack, or SetPredicate supplies the text at once;
 * _BuildPredicate and _Parse turn it into fParsed. Fetch hands that to a VolumeWalk together with
 * read_attribute and read_type, and GetNextRef and its siblings draw the matches through _Next.
 * Predicate and volume must both be set before Fetch, in either order; a successful Fetch locks
 * them until Clear.
 */
#include <storage/Query.h>

#include <app/Messenger.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>
#include <storage/Volume.h>
#include <support/String.h>
#include <support/TypeConstants.h>

#include "storage/AttributeStore.h"
#include "storage/MountTable.h"
#include "storage/PathRegistry.h"
#include "storage/query/Predicate.h"
#include "storage/query/VolumeWalk.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

using kits::query::Predicate;
using kits::query::Value;
using kits::query::VolumeWalk;
using kits::query::WalkMatch;

namespace {

// Wraps text in double quotes, with a backslash before each inner quote or backslash: a"b becomes
// "a\"b". Wildcards stay unescaped, unlike in PushString.
std::string
quote(const char* text)
{
	std::string out = "\"";
	for (const char* p = text; *p; p++) {
		if (*p == '"' || *p == '\\')
			out += '\\';
		out += *p;
	}
	return out + "\"";
}

// The value of an attribute as the predicate compares it, by its type code.
bool
to_value(type_code type, const std::string& data, Value* value)
{
	// Builds the number byte by byte, lowest first, so the byte order of the host does not matter.
	// Bytes 2C 01 give 0x2C + 0x01 * 256 = 300.
	auto little = [&](size_t size) {
		uint64 v = 0;
		for (size_t i = 0; i < size && i < data.size(); i++)
			v |= (uint64)(uint8)data[i] << (8 * i);
		return v;
	};
	switch (type) {
	case B_BOOL_TYPE:
	case B_INT8_TYPE:
	case B_UINT8_TYPE:
		if (data.size() < 1)
			return false;
		value->kind = Value::kInteger;
		// The signed cast carries the sign into the 64-bit integer: byte FF becomes -1 as
		// B_INT8_TYPE but 255 as B_UINT8_TYPE. The 16-bit and 32-bit cases work alike.
		value->integer = type == B_INT8_TYPE ? (int8)little(1) : (int64)little(1);
		return true;
	case B_INT16_TYPE:
	case B_UINT16_TYPE:
		if (data.size() < 2)
			return false;
		value->kind = Value::kInteger;
		value->integer = type == B_INT16_TYPE ? (int16)little(2) : (int64)little(2);
		return true;
	case B_INT32_TYPE:
	case B_UINT32_TYPE:
		if (data.size() < 4)
			return false;
		value->kind = Value::kInteger;
		value->integer = type == B_INT32_TYPE ? (int32)little(4) : (int64)little(4);
		return true;
	case B_INT64_TYPE:
	case B_UINT64_TYPE:
	case B_OFF_T_TYPE:
	case B_SIZE_T_TYPE:
	case B_SSIZE_T_TYPE:
	case B_TIME_TYPE:
		// Times and sizes are 8 bytes here; a 4-byte value from elsewhere reads too.
		value->kind = Value::kInteger;
		if (data.size() >= 8)
			value->integer = (int64)little(8);
		else if (data.size() >= 4)
			value->integer = (int32)little(4);
		else
			return false;
		return true;
	case B_FLOAT_TYPE: {
		if (data.size() < 4)
			return false;
		// The bits are copied, not converted: 00 00 C0 3F assembles to 0x3FC00000, which is 1.5 as
		// an IEEE float.
		uint32 bits = (uint32)little(4);
		float f;
		memcpy(&f, &bits, 4);
		value->kind = Value::kReal;
		value->real = f;
		return true;
	}
	case B_DOUBLE_TYPE: {
		if (data.size() < 8)
			return false;
		uint64 bits = little(8);
		double d;
		memcpy(&d, &bits, 8);
		value->kind = Value::kReal;
		value->real = d;
		return true;
	}
	default:
		// Strings (and anything else) compare as text, without the terminating zero.
		value->kind = Value::kString;
		value->text = data;
		while (!value->text.empty() && value->text.back() == '\0')
			value->text.pop_back();
		return true;
	}
}

bool
read_attribute(const std::string& path, const std::string& name, Value* value)
{
	BPrivate::AttrTarget target;
	if (target.SetTo(path.c_str()) != B_OK)
		return false;
	type_code type = 0;
	std::string data;
	if (BPrivate::AttributeStore::Default().ReadValue(target, name.c_str(), &type, &data) != B_OK)
		return false;
	return to_value(type, data, value);
}

bool
read_type(const std::string& path, const std::string& name, bool isDirectory, bool isLink,
    std::string* type)
{
	Value stored;
	if (read_attribute(path, "BEOS:TYPE", &stored) && !stored.text.empty()) {
		*type = stored.text;
		return true;
	}
	if (isDirectory) {
		*type = B_DIRECTORY_MIME_TYPE;
		return true;
	}
	if (isLink) {
		*type = B_SYMLINK_MIME_TYPE;
		return true;
	}
	BMimeType guessed;
	if (BMimeType::GuessMimeType(name.c_str(), &guessed) != B_OK)
		return false;
	*type = guessed.Type();
	return true;
}

} // namespace

BQuery::BQuery() : fDevice((dev_t)-1), fFetched(false) {}

// Defined here because the header only declares VolumeWalk, and unique_ptr needs the complete type
// to delete it.
BQuery::~BQuery() = default;

status_t
BQuery::Clear()
{
	fDevice = (dev_t)-1;
	fPredicate.clear();
	fStack.clear();
	fError.clear();
	fParsed.reset();
	fWalk.reset();
	fFetched = false;
	return B_OK;
}

status_t
BQuery::_Push(std::string operand)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	fStack.push_back(std::move(operand));
	// Drops the text kept in fPredicate, so that _BuildPredicate takes it from the stack again. A
	// text given to SetPredicate is discarded too.
	fPredicate.clear();
	return B_OK;
}

status_t
BQuery::PushAttr(const char* name)
{
	if (name == nullptr || *name == '\0')
		return B_BAD_VALUE;
	// An attribute name goes in as a quoted string, so any name survives the text form.
	return _Push(quote(name));
}

status_t
BQuery::PushUInt32(uint32 value)
{
	return _Push(std::to_string(value));
}

status_t
BQuery::PushInt32(int32 value)
{
	return _Push(std::to_string(value));
}

status_t
BQuery::PushUInt64(uint64 value)
{
	return _Push(std::to_string(value));
}

status_t
BQuery::PushInt64(int64 value)
{
	return _Push(std::to_string(value));
}

status_t
BQuery::PushFloat(float value)
{
	return PushDouble(value);
}

status_t
BQuery::PushDouble(double value)
{
	char text[64];
	// Seventeen significant digits are enough to read back the same double: 0.1 is written as
	// 0.10000000000000001.
	snprintf(text, sizeof text, "%.17g", value);
	return _Push(text);
}

status_t
BQuery::PushString(const char* value, bool caseInsensitive)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	// The value is literal: wildcards and brackets in it are escaped, so that B_CONTAINS
	// "[1]" looks for those three characters. Case-insensitive letters become classes of both
	// cases, the form queries use for that.
	std::string quoted = "\"";
	for (const char* p = value; *p; p++) {
		unsigned char c = (unsigned char)*p;
		// Only ASCII letters get a class; the bytes of a multi-byte UTF-8 character are copied as
		// they are. Without regard to case, a*1 becomes "[aA]\*1".
		if (caseInsensitive && isalpha(c) && c < 128) {
			quoted += '[';
			quoted += (char)tolower(c);
			quoted += (char)toupper(c);
			quoted += ']';
			continue;
		}
		if (strchr("\"\\*?[]", c) != nullptr)
			quoted += '\\';
		quoted += *p;
	}
	return _Push(quoted + "\"");
}

status_t
BQuery::PushDate(const char* date)
{
	// A percent sign inside the date would end the %...% form early, so it is refused. The rest of
	// the date is not checked here.
	if (date == nullptr || strchr(date, '%') != nullptr)
		return B_BAD_VALUE;
	return _Push(std::string("%") + date + "%");
}

// Replaces the top operands with one bracketed term: attribute size, then 10, then B_GT leaves
// ("size">10). On failure the stack is as it was before.
status_t
BQuery::PushOp(query_op op)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	if (op == B_NOT) {
		if (fStack.empty())
			return B_BAD_VALUE;
		fStack.back() = "(!" + fStack.back() + ")";
		fPredicate.clear();
		return B_OK;
	}
	if (fStack.size() < 2)
		return B_BAD_VALUE;
	std::string right = fStack.back();
	fStack.pop_back();
	std::string left = fStack.back();
	fStack.pop_back();

	// Text operators become wildcard patterns of the quoted right-hand string.
	auto pattern = [&](const char* before, const char* after) -> std::string {
		// Only a quoted operand can become a pattern; the empty result tells the check below to
		// refuse. For "foo", B_CONTAINS gives "*foo*".
		if (right.size() < 2 || right.front() != '"')
			return std::string();
		std::string inner = right.substr(1, right.size() - 2);
		return std::string("\"") + before + inner + after + "\"";
	};
	std::string term;
	switch (op) {
	case B_EQ:
		term = left + "==" + right;
		break;
	case B_NE:
		term = left + "!=" + right;
		break;
	case B_GT:
		term = left + ">" + right;
		break;
	case B_GE:
		term = left + ">=" + right;
		break;
	case B_LT:
		term = left + "<" + right;
		break;
	case B_LE:
		term = left + "<=" + right;
		break;
	case B_CONTAINS:
		term = left + "==" + pattern("*", "*");
		break;
	case B_BEGINS_WITH:
		term = left + "==" + pattern("", "*");
		break;
	case B_ENDS_WITH:
		term = left + "==" + pattern("*", "");
		break;
	case B_AND:
		term = left + "&&" + right;
		break;
	case B_OR:
		term = left + "||" + right;
		break;
	default:
		fStack.push_back(left);
		fStack.push_back(right);
		return B_BAD_VALUE;
	}
	// An empty pattern leaves just the left operand and the two characters of ==. A real pattern
	// has at least the three characters "*", so the lengths cannot be confused.
	if ((op == B_CONTAINS || op == B_BEGINS_WITH || op == B_ENDS_WITH) &&
	    term.size() == left.size() + 2) {
		fStack.push_back(left);
		fStack.push_back(right);
		return B_BAD_VALUE;
	}
	// The brackets keep the order of the pushes whatever the precedence of the operators: A, B,
	// B_OR, C, B_AND gives ((A||B)&&C).
	fStack.push_back("(" + term + ")");
	fPredicate.clear();
	return B_OK;
}

status_t
BQuery::SetVolume(const BVolume* volume)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	if (volume == nullptr || volume->InitCheck() != B_OK)
		return B_BAD_VALUE;
	fDevice = volume->Device();
	return B_OK;
}

status_t
BQuery::SetTarget(BMessenger target)
{
	// FIXME: live queries (B_QUERY_UPDATE) would need the node monitor on the whole volume.
	return B_UNSUPPORTED;
}

status_t
BQuery::SetPredicate(const char* expression)
{
	if (fFetched)
		return B_NOT_ALLOWED;
	if (expression == nullptr)
		return B_BAD_VALUE;
	fStack.clear();
	fPredicate = expression;
	return _Parse();
}

status_t
BQuery::_BuildPredicate()
{
	if (!fPredicate.empty() || fStack.empty())
		return fPredicate.empty() ? B_NO_INIT : B_OK;
	// The stack must have shrunk to one term: two comparisons without a B_AND or B_OR leave two.
	if (fStack.size() != 1) {
		fError = "the pushed terms do not make one predicate";
		return B_BAD_VALUE;
	}
	fPredicate = fStack.back();
	return B_OK;
}

status_t
BQuery::_Parse()
{
	fError.clear();
	std::unique_ptr<Predicate> parsed;
	status_t status = Predicate::Parse(fPredicate.c_str(), &parsed, &fError);
	if (status != B_OK) {
		fParsed.reset();
		return status;
	}
	fParsed = std::shared_ptr<const Predicate>(std::move(parsed));
	return B_OK;
}

status_t
BQuery::GetPredicate(char* buffer, size_t length)
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	status_t status = _BuildPredicate();
	if (status != B_OK)
		return status;
	// The length must cover the terminating zero, as PredicateLength counts it: 10 characters need
	// 11 bytes. Nothing is written when the buffer is too small.
	if (fPredicate.size() + 1 > length)
		return B_BAD_VALUE;
	memcpy(buffer, fPredicate.c_str(), fPredicate.size() + 1);
	return B_OK;
}

status_t
BQuery::GetPredicate(BString* predicate)
{
	if (predicate == nullptr)
		return B_BAD_VALUE;
	status_t status = _BuildPredicate();
	if (status != B_OK)
		return status;
	predicate->SetTo(fPredicate.c_str());
	return B_OK;
}

size_t
BQuery::PredicateLength()
{
	if (_BuildPredicate() != B_OK)
		return 0;
	return fPredicate.size() + 1;
}

status_t
BQuery::Fetch()
{
	if (fFetched)
		return B_NOT_ALLOWED;
	status_t status = _BuildPredicate();
	if (status != B_OK)
		return status;
	if (!fParsed && (status = _Parse()) != B_OK)
		return status;
	// The value -1 is free to mean "no volume", since the layer's device ids are never negative.
	if (fDevice == (dev_t)-1)
		return B_NO_INIT;
	BPrivate::MountEntry mount;
	if (!BPrivate::find_mount_for_device(fDevice, &mount))
		return B_ENTRY_NOT_FOUND;
	auto walk = std::make_unique<VolumeWalk>(fParsed, mount.mountPoint, read_attribute, read_type);
	if ((status = walk->InitCheck()) != B_OK)
		return status;
	// Both are set last, so after a failed Fetch the query is still open to SetVolume or
	// SetPredicate.
	fWalk = std::move(walk);
	fFetched = true;
	return B_OK;
}

status_t
BQuery::_Next(entry_ref* ref, ino_t* node)
{
	if (!fFetched || !fWalk)
		return B_FILE_ERROR;
	WalkMatch match;
	status_t status = fWalk->Next(&match);
	if (status != B_OK)
		return status;
	// The walk reports the system's device number, while refs carry the layer's stable id. A ref
	// holds only the folder's inode, so the folder's path is learned here for the registry to
	// resolve the ref later.
	dev_t device = stable_device_id(match.device);
	BPrivate::PathRegistry::Default().Learn(node_ref(device, match.directory), match.folder);
	*ref = entry_ref(device, match.directory, match.name.c_str());
	if (node)
		*node = match.node;
	return B_OK;
}

status_t
BQuery::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	return _Next(ref, nullptr);
}

status_t
BQuery::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	entry_ref ref;
	status_t status = _Next(&ref, nullptr);
	if (status != B_OK)
		return status;
	return entry->SetTo(&ref, traverse);
}

int32
BQuery::GetNextDirents(struct dirent* buffer, size_t length, int32 count)
{
	if (buffer == nullptr || count <= 0)
		return 0;
	// One record per call, as folders hand them out.
	entry_ref ref;
	ino_t node = 0;
	size_t nameLength = 0;
	if (_Next(&ref, &node) != B_OK)
		return 0;
	nameLength = strlen(ref.name);
	size_t needed = offsetof(struct dirent, d_name) + nameLength + 1;
	if (length < needed || nameLength >= sizeof buffer->d_name)
		return 0;
	buffer->d_ino = node;
	buffer->d_off = 0;
	buffer->d_reclen = (unsigned short)needed;
	buffer->d_type = DT_UNKNOWN;
	memcpy(buffer->d_name, ref.name, nameLength + 1);
	return 1;
}

status_t
BQuery::Rewind()
{
	if (!fFetched || !fWalk)
		return B_FILE_ERROR;
	fWalk->Rewind();
	return B_OK;
}

// Runs the whole walk to count, then rewinds: the old position is lost, and the next GetNextRef
// starts again at the first match. Before Fetch the result is a negative error code.
int32
BQuery::CountEntries()
{
	if (!fFetched || !fWalk)
		return B_FILE_ERROR;
	fWalk->Rewind();
	int32 count = 0;
	entry_ref ref;
	while (_Next(&ref, nullptr) == B_OK)
		count++;
	fWalk->Rewind();
	return count;
}
