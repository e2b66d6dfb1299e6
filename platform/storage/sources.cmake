# Storage kit, files side: refs, entries, nodes and attributes, folders, volumes.
target_sources(kits PRIVATE
	storage/EntryRef.cpp
)
