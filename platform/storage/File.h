// BFile: a regular file's data, as a positioned stream.
//
// Opened with the platform's modes: B_READ_ONLY, B_WRITE_ONLY or B_READ_WRITE, combined with
// B_CREATE_FILE, B_ERASE_FILE, B_FAIL_IF_EXISTS and B_OPEN_AT_END. Unlike BNode, a file is
// opened through a final symbolic link (the attributes are then the target's). Folders are
// refused (B_IS_A_DIRECTORY). New files get mode 0666 less the umask. Used by one thread at a
// time.
#pragma once

#include <storage/Node.h>
#include <support/DataIO.h>

class BFile : public BNode, public BPositionIO
{
public:
	BFile();
	BFile(const BFile& file);
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	BFile(const char* path, uint32 openMode);
	BFile(const BDirectory* dir, const char* path, uint32 openMode);
	~BFile() override;

	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
	void Unset();

	bool IsReadable() const;
	bool IsWritable() const;

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t location, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t location, const void* buffer, size_t size) override;
	off_t Seek(off_t offset, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;

	BFile& operator=(const BFile& file);

private:
	status_t _Open(const std::string& path, uint32 openMode);

	uint32 fMode;
};
