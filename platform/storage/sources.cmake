# Storage kit: refs, entries, nodes and attributes, folders, volumes, monitoring, queries, types.
target_sources(kits PRIVATE
	storage/EntryRef.cpp
)
