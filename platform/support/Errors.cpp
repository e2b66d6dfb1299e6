/*
 * Translates between errno values and the platform's status codes, and turns a status into
 * readable text. The two translators are switches written in opposite directions, but the mapping
 * is not one-to-one, so a round trip can change an errno. A positive errno with no status of its
 * own is wrapped into a range above B_POSIX_ERROR_BASE, which the other two functions recognise
 * and unwrap. No state is kept between calls.
 */
#include <support/Errors.h>

#include <cerrno>
#include <cstring>

// Some errno values share one status, and the way back has to pick one of them: EPERM becomes
// B_PERMISSION_DENIED, which status_to_errno() turns into EACCES. Likewise ENFILE comes back as
// EMFILE, and ENODATA as ENOENT.
int32_t
status_from_errno(int error)
{
	switch (error) {
		case 0: return B_OK;
		case ENOMEM: return B_NO_MEMORY;
		case EIO: return B_IO_ERROR;
		case EACCES:
		case EPERM: return B_PERMISSION_DENIED;
		case EINVAL: return B_BAD_VALUE;
		case ETIMEDOUT: return B_TIMED_OUT;
		case EINTR: return B_INTERRUPTED;
		// On Linux EAGAIN and EWOULDBLOCK are the same number, so this label covers both; a second
		// label with an equal value would not compile.
		case EAGAIN: return B_WOULD_BLOCK;
		case ECANCELED: return B_CANCELED;
		case EBUSY: return B_BUSY;
		case EEXIST: return B_FILE_EXISTS;
		case ENOENT: return B_ENTRY_NOT_FOUND;
		case ENAMETOOLONG: return B_NAME_TOO_LONG;
		case ENOTDIR: return B_NOT_A_DIRECTORY;
		case ENOTEMPTY: return B_DIRECTORY_NOT_EMPTY;
		case ENOSPC: return B_DEVICE_FULL;
		case EROFS: return B_READ_ONLY_DEVICE;
		case EISDIR: return B_IS_A_DIRECTORY;
		case EMFILE:
		case ENFILE: return B_NO_MORE_FDS;
		case EXDEV: return B_CROSS_DEVICE_LINK;
		case ELOOP: return B_LINK_LIMIT;
		case EPIPE: return B_BUSTED_PIPE;
		case ENOTSUP: return B_UNSUPPORTED;
		// Linux reports a missing extended attribute as ENODATA, so callers see the same status as
		// for a missing file.
		case ENODATA: return B_ENTRY_NOT_FOUND;
		case EBADF: return B_FILE_ERROR;
		case ENOEXEC: return B_NOT_AN_EXECUTABLE;
		case EFAULT: return B_BAD_ADDRESS;
		// A positive errno without a case keeps its number inside the wrapped status: on Linux
		// EDOM, 33, becomes B_FROM_POSIX_ERROR(33). A negative value is no errno and gives
		// B_ERROR.
		default: return error > 0 ? B_FROM_POSIX_ERROR(error) : B_ERROR;
	}
}

int
status_to_errno(int32_t status)
{
	switch (status) {
		case B_OK: return 0;
		case B_NO_MEMORY: return ENOMEM;
		case B_IO_ERROR: return EIO;
		case B_PERMISSION_DENIED: return EACCES;
		case B_BAD_VALUE: return EINVAL;
		case B_TIMED_OUT: return ETIMEDOUT;
		case B_INTERRUPTED: return EINTR;
		case B_WOULD_BLOCK: return EAGAIN;
		case B_CANCELED: return ECANCELED;
		case B_BUSY: return EBUSY;
		case B_FILE_EXISTS: return EEXIST;
		case B_ENTRY_NOT_FOUND: return ENOENT;
		case B_NAME_TOO_LONG: return ENAMETOOLONG;
		case B_NOT_A_DIRECTORY: return ENOTDIR;
		case B_DIRECTORY_NOT_EMPTY: return ENOTEMPTY;
		case B_DEVICE_FULL: return ENOSPC;
		case B_READ_ONLY_DEVICE: return EROFS;
		case B_IS_A_DIRECTORY: return EISDIR;
		case B_NO_MORE_FDS: return EMFILE;
		case B_CROSS_DEVICE_LINK: return EXDEV;
		case B_LINK_LIMIT: return ELOOP;
		case B_BUSTED_PIPE: return EPIPE;
		case B_UNSUPPORTED: return ENOTSUP;
		case B_ATTRIBUTE_NOT_HERE: return EREMOTE;
		case B_FILE_ERROR: return EBADF;
		default:
			// Both bounds are exclusive, so offsets 1 to 0xfff from the base count as wrapped
			// errno values. The base itself, at offset 0, fails the test and ends up as EIO.
			if (status > B_POSIX_ERROR_BASE && status < B_POSIX_ERROR_BASE + 0x1000)
				return B_TO_POSIX_ERROR(status);
			// A status with no counterpart still needs a nonzero errno, or the caller would take
			// the failure for success.
			return EIO;
	}
}

// The named cases return literals that live as long as the program. A wrapped errno returns the
// text of strerror(), which a later strerror() call may overwrite, so copy it if it has to last.
const char*
strerror_status(int32_t status)
{
	switch (status) {
		case B_OK: return "No error";
		case B_ERROR: return "General error";
		case B_NO_MEMORY: return "Out of memory";
		case B_IO_ERROR: return "I/O error";
		case B_PERMISSION_DENIED: return "Permission denied";
		case B_BAD_INDEX: return "Index not in range for the data set";
		case B_BAD_TYPE: return "Bad argument type passed to function";
		case B_BAD_VALUE: return "Invalid argument";
		case B_MISMATCHED_VALUES: return "Mismatched values passed to function";
		case B_NAME_NOT_FOUND: return "Name not found";
		case B_NAME_IN_USE: return "Name in use";
		case B_TIMED_OUT: return "Operation timed out";
		case B_INTERRUPTED: return "Interrupted system call";
		case B_WOULD_BLOCK: return "Operation would block";
		case B_CANCELED: return "Operation canceled";
		case B_NO_INIT: return "Initialization failed";
		case B_BUSY: return "Device/File/Resource busy";
		case B_NOT_ALLOWED: return "Operation not allowed";
		case B_BAD_DATA: return "Bad data";
		case B_BAD_SEM_ID: return "Bad semaphore ID";
		case B_NO_MORE_SEMS: return "No more semaphores";
		case B_BAD_THREAD_ID: return "No such process";
		case B_NO_MORE_THREADS: return "No more threads";
		case B_BAD_THREAD_STATE: return "Thread is inappropriate state";
		case B_BAD_IMAGE_ID: return "Bad image ID";
		case B_MISSING_SYMBOL: return "Symbol not found";
		case B_BAD_REPLY: return "Bad reply";
		case B_BAD_HANDLER: return "Bad handler";
		case B_ALREADY_RUNNING: return "Already running";
		case B_LAUNCH_FAILED: return "Launch failed";
		case B_UNKNOWN_MIME_TYPE: return "Unknown MIME type";
		case B_NOT_A_MESSAGE: return "Data is not a message";
		case B_FILE_ERROR: return "Bad file descriptor";
		case B_FILE_EXISTS: return "File or Directory already exists";
		case B_ENTRY_NOT_FOUND: return "No such file or directory";
		case B_NAME_TOO_LONG: return "File or Directory name too long";
		case B_NOT_A_DIRECTORY: return "Not a directory";
		case B_DIRECTORY_NOT_EMPTY: return "Directory not empty";
		case B_DEVICE_FULL: return "No space left on device";
		case B_READ_ONLY_DEVICE: return "Read-only file system";
		case B_IS_A_DIRECTORY: return "Is a directory";
		case B_NO_MORE_FDS: return "Too many open files";
		case B_CROSS_DEVICE_LINK: return "Cross-device link";
		case B_LINK_LIMIT: return "Too many symbolic links";
		case B_BUSTED_PIPE: return "Broken pipe";
		case B_UNSUPPORTED: return "Operation not supported";
		case B_ATTRIBUTE_NOT_HERE:
			return "Attribute value is kept in another account's attribute store";
		case B_NO_TRANSLATOR: return "No translator found";
		case B_ILLEGAL_DATA: return "Illegal data";
		default:
			// This range test must stay the same as the one in status_to_errno(), so that a
			// wrapped errno yields both its number and its text.
			if (status > B_POSIX_ERROR_BASE && status < B_POSIX_ERROR_BASE + 0x1000)
				return strerror(B_TO_POSIX_ERROR(status));
			return "Unknown error";
	}
}
