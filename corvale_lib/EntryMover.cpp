#include "corvale_lib/EntryMover.h"

#include <app/AppDefs.h>
#include <app/Roster.h>
#include <interface/Alert.h>
#include <storage/Directory.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <support/Errors.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A copy under way: what it has made so far (to take away again if it cannot be completed).
struct Copy
{
	const std::function<bool()>& stopped;
	// The volume of the entry moved: a folder of another one mounted inside it is not taken.
	dev_t device;
	std::vector<std::pair<std::string, bool>> made; // path, is a folder
	bool Stopped() const { return stopped && stopped(); }
};

status_t
errno_status()
{
	return errno == EEXIST ? B_FILE_EXISTS : status_from_errno(errno);
}

// Every typed attribute of one node onto another (through the attribute store, so values kept
// in its overflow come along too).
status_t
copy_attributes(const std::string& from, const std::string& to)
{
	BNode source(from.c_str());
	BNode target(to.c_str());
	if (source.InitCheck() != B_OK)
		return source.InitCheck();
	if (target.InitCheck() != B_OK)
		return target.InitCheck();
	char name[B_ATTR_NAME_LENGTH + 1];
	std::vector<char> value;
	while (source.GetNextAttrName(name) == B_OK) {
		// A value another program wrote (without the attribute store's header) is copied byte
		// for byte, so that program still reads it as it was.
		std::string raw = std::string("user.") + name;
		ssize_t size = lgetxattr(from.c_str(), raw.c_str(), nullptr, 0);
		if (size >= 0) {
			value.resize(size_t(size));
			size = lgetxattr(from.c_str(), raw.c_str(), value.data(), value.size());
			bool ours = size >= 3 && value[0] == '\x7f' && value[1] == 'K' && value[2] == 'A';
			if (size >= 0 && !ours) {
				if (lsetxattr(to.c_str(), raw.c_str(), value.data(), size_t(size), 0) != 0)
					return errno_status();
				continue;
			}
		}
		attr_info info;
		status_t status = source.GetAttrInfo(name, &info);
		if (status != B_OK)
			return status;
		value.resize(size_t(info.size));
		ssize_t read = source.ReadAttr(name, info.type, 0, value.data(), size_t(info.size));
		if (read < 0)
			return status_t(read);
		ssize_t written = target.WriteAttr(name, info.type, 0, value.data(), size_t(read));
		if (written < 0)
			return status_t(written);
	}
	return B_OK;
}

status_t
copy_data(int in, int out, Copy& copy)
{
	std::vector<char> buffer(1 << 20);
	while (true) {
		if (copy.Stopped())
			return B_CANCELED;
		ssize_t got = read(in, buffer.data(), buffer.size());
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return errno_status();
		if (got == 0)
			return B_OK;
		for (ssize_t done = 0; done < got;) {
			ssize_t put = write(out, buffer.data() + done, size_t(got - done));
			if (put < 0 && errno == EINTR)
				continue;
			if (put < 0)
				return errno_status();
			done += put;
		}
	}
}

status_t copy_tree(const std::string& from, const std::string& to, Copy& copy);

status_t
copy_file(const std::string& from, const std::string& to, const struct stat& st, Copy& copy)
{
	int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (in < 0)
		return errno_status();
	int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (out < 0) {
		status_t status = errno_status();
		close(in);
		return status;
	}
	copy.made.emplace_back(to, false);
	status_t status = copy_data(in, out, copy);
	close(in);
	// The owner stays when the user may say so (else the copy is the user's own).
	if (status == B_OK && fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM)
		status = errno_status();
	if (status == B_OK && fchmod(out, st.st_mode & 07777) != 0)
		status = errno_status();
	struct timespec times[2] = {st.st_atim, st.st_mtim};
	if (status == B_OK)
		futimens(out, times);
	// The original goes only once its copy is surely on the disk.
	if (status == B_OK && fsync(out) != 0)
		status = errno_status();
	if (close(out) != 0 && status == B_OK)
		status = errno_status();
	return status;
}

status_t
copy_folder(const std::string& from, const std::string& to, const struct stat& st, Copy& copy)
{
	if (mkdir(to.c_str(), 0700) != 0)
		return errno_status();
	copy.made.emplace_back(to, true);
	DIR* folder = opendir(from.c_str());
	if (folder == nullptr)
		return errno_status();
	std::vector<std::string> names;
	errno = 0;
	while (struct dirent* entry = readdir(folder)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.emplace_back(entry->d_name);
	}
	status_t status = errno != 0 ? errno_status() : B_OK;
	closedir(folder);
	for (size_t i = 0; status == B_OK && i < names.size(); i++)
		status = copy_tree(from + "/" + names[i], to + "/" + names[i], copy);
	if (status == B_OK && lchown(to.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
		status = errno_status();
	if (status == B_OK && chmod(to.c_str(), st.st_mode & 07777) != 0)
		status = errno_status();
	struct timespec times[2] = {st.st_atim, st.st_mtim};
	if (status == B_OK)
		utimensat(AT_FDCWD, to.c_str(), times, 0);
	return status;
}

status_t
copy_tree(const std::string& from, const std::string& to, Copy& copy)
{
	if (copy.Stopped())
		return B_CANCELED;
	struct stat st;
	if (lstat(from.c_str(), &st) != 0)
		return errno_status();
	// Emptying another volume mounted inside the folder would be no part of moving the folder.
	if (st.st_dev != copy.device)
		return B_NOT_ALLOWED;
	status_t status;
	if (S_ISREG(st.st_mode)) {
		status = copy_file(from, to, st, copy);
	} else if (S_ISDIR(st.st_mode)) {
		status = copy_folder(from, to, st, copy);
	} else if (S_ISLNK(st.st_mode)) {
		std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
		ssize_t length = readlink(from.c_str(), target.data(), target.size() - 1);
		if (length < 0)
			return errno_status();
		target[size_t(length)] = 0;
		if (symlink(target.data(), to.c_str()) != 0)
			return errno_status();
		copy.made.emplace_back(to, false);
		if (lchown(to.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
			return errno_status();
		struct timespec times[2] = {st.st_atim, st.st_mtim};
		utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
		status = B_OK;
	} else if (S_ISFIFO(st.st_mode)) {
		if (mkfifo(to.c_str(), st.st_mode & 07777) != 0)
			return errno_status();
		copy.made.emplace_back(to, false);
		status = B_OK;
	} else {
		// Devices and sockets are not copied: the original stays where it is.
		return B_UNSUPPORTED;
	}
	if (status == B_OK)
		status = copy_attributes(from, to);
	return status;
}

// Removes an entry and, for a folder, everything in it; stops at the first failure.
status_t
remove_tree(const std::string& path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return errno_status();
	if (S_ISDIR(st.st_mode)) {
		DIR* folder = opendir(path.c_str());
		if (folder == nullptr)
			return errno_status();
		std::vector<std::string> names;
		while (struct dirent* entry = readdir(folder)) {
			if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
				names.emplace_back(entry->d_name);
		}
		closedir(folder);
		for (const std::string& name : names) {
			status_t status = remove_tree(path + "/" + name);
			if (status != B_OK)
				return status;
		}
		return rmdir(path.c_str()) == 0 ? B_OK : errno_status();
	}
	return unlink(path.c_str()) == 0 ? B_OK : errno_status();
}

status_t
move_across(const std::string& from, const std::string& to, const std::function<bool()>& stopped)
{
	struct stat st;
	if (lstat(to.c_str(), &st) == 0)
		return B_FILE_EXISTS;
	if (lstat(from.c_str(), &st) != 0)
		return errno_status();
	Copy copy{stopped, st.st_dev, {}};
	status_t status = copy_tree(from, to, copy);
	if (status != B_OK) {
		// Only what this copy made goes; the original is untouched.
		for (auto it = copy.made.rbegin(); it != copy.made.rend(); ++it) {
			if (it->second)
				rmdir(it->first.c_str());
			else
				unlink(it->first.c_str());
		}
		return status;
	}
	// Both are complete now: a failure from here on leaves some of the original beside the copy.
	return remove_tree(from);
}

void
show_alert(const char* text, const char* button0, const char* button1 = nullptr)
{
	auto* alert =
	    new BAlert("error", text, button0, button1, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	alert->Go(nullptr);
}

} // namespace

status_t
move_entry_into(const entry_ref& ref, const entry_ref& folderRef, const std::function<bool()>& stopped)
{
	BEntry entry(&ref, false);
	if (entry.InitCheck() != B_OK)
		return entry.InitCheck();
	BDirectory folder(&folderRef);
	if (folder.InitCheck() != B_OK)
		return folder.InitCheck();
	status_t status = entry.MoveTo(&folder, nullptr, false);
	if (status != B_CROSS_DEVICE_LINK)
		return status;
	BPath from(&ref);
	BPath into(&folderRef);
	if (from.InitCheck() != B_OK || into.InitCheck() != B_OK)
		return B_ENTRY_NOT_FOUND;
	return move_across(from.Path(), std::string(into.Path()) + "/" + ref.name, stopped);
}

KEntryMover::KEntryMover(
    int32 action, const entry_ref& target, const BMessage& dropped, const BMessenger& notify)
    : KFeeder(nullptr, B_NORMAL_PRIORITY), fAction(action), fTarget(target), fDropped(dropped),
      fNotify(notify)
{
}

bool
KEntryMover::Stopped() const
{
	return !fHere && State() != kFeederRunning;
}

int32
KEntryMover::Main()
{
	int32 moved = 0;
	status_t status = fAction == kDropLaunch ? Launch() : MoveAll(&moved);
	BMessage done(kEntryDropDone);
	done.AddInt32("status", status);
	done.AddInt32("moved", moved);
	if (fNotify.IsValid())
		fNotify.SendMessage(&done);
	GameOver();
	return 0;
}

void
KEntryMover::RunHere()
{
	fHere = true;
	Main();
}

status_t
KEntryMover::MoveAll(int32* moved)
{
	entry_ref ref;
	for (int32 i = 0; fDropped.FindRef("refs", i, &ref) == B_OK; i++) {
		if (Stopped())
			return B_CANCELED;
		status_t status = move_entry_into(ref, fTarget, [this] { return Stopped(); });
		switch (status) {
			case B_OK:
				(*moved)++;
				break;
			case B_BUSY:
				show_alert("The target directory is busy", "OK");
				return status;
			case B_FILE_EXISTS: {
				// Nothing is replaced: the user chooses between leaving this one and stopping.
				auto* alert = new BAlert("error", "File already exists", "Continue", "Cancel",
				    nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
				if (alert->Go() != 0)
					return status;
				break;
			}
			case B_CANCELED:
				return status;
			default:
				show_alert("An error occured", "OK");
				return status;
		}
	}
	return B_OK;
}

status_t
KEntryMover::Launch()
{
	BMessage refs(fDropped);
	refs.what = B_REFS_RECEIVED;
	status_t status = be_roster->Launch(&fTarget, &refs);
	return status == B_ALREADY_RUNNING ? B_OK : status;
}
