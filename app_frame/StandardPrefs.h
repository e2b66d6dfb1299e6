// StandardPrefs: a program's settings, kept as one flattened message in the settings folder.
//
// The object is the message: subclasses keep typed members as the truth while the program
// runs and move them into fields just before saving (BeforeSaving) and out of them just after
// loading (AfterLoading); DefaultPrefs sets the defaults, and Load calls it first so a value
// missing from the file keeps its default. Load and Save return -1 when the file cannot be
// read or written; Load reads regular files only (never waiting on a FIFO or a device). Save
// never touches the old file until the new one is complete (it writes a temporary file next to
// it, syncs it and renames it over the old one); a settings file that is a symbolic link stays
// one, and the settings go to the file it points at, made when missing. One object is shared by
// all threads of a program: Load, Save and every member update hold the object's own lock
// (Lock/Unlock, recursive).
#pragma once

#include <app/Message.h>
#include <support/Locker.h>
#include <support/String.h>

class BEntry;

class StandardPrefs : public BMessage
{
public:
	StandardPrefs(const char* fileName);
	virtual ~StandardPrefs();

	virtual void DefaultPrefs();
	virtual status_t AfterLoading();
	virtual status_t BeforeSaving();

	// The settings file in the user settings folder (made when missing); the file itself need
	// not exist. -1 when there is no settings folder.
	status_t GetPrefsFile(BEntry* entry);
	status_t Load();
	status_t Save();

	bool Lock();
	void Unlock();
	bool IsLocked() const;

	const char* FileName() const { return fFileName.String(); }

private:
	BString fFileName;
	BLocker fLock;
};
