// Archived entry columns as the settings files hold them: any bytes unflattened into a message,
// then each column class restored from it and archived again.
#include "corvale_lib/EntryColumns.h"

#include <app/Message.h>

#include <cstddef>
#include <cstdint>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage archive;
	if (archive.Unflatten((const char*)data, (ssize_t)size) != B_OK)
		return 0;
	BArchivable* (*instantiate[])(BMessage*) = {
	    KStatColumn::Instantiate, KAttrColumn::Instantiate, KIconColumn::Instantiate};
	for (auto make : instantiate) {
		BArchivable* column = make(&archive);
		if (column == nullptr)
			continue;
		BMessage again;
		column->Archive(&again);
		delete column;
	}
	return 0;
}
