/*
 * Defines the list interface's empty constructor and virtual destructor.
 */
#include <storage/EntryList.h>

BEntryList::BEntryList() {}

BEntryList::~BEntryList() {}
