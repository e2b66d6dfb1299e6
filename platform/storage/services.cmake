# Storage kit, services side: node monitoring, queries and indices, the file-type database.
target_sources(kits PRIVATE
	storage/query/Pattern.cpp
	storage/query/Predicate.cpp
)
list(APPEND storage_TEST_SOURCES
	storage/tests/QueryPredicateTest.cpp
)
