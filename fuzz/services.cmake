# Fuzz targets of the storage services: query predicates, wildcards and pushed strings.
kits_add_fuzzer(fuzz_query_predicate SOURCES fuzz_query_predicate.cpp LIBS kits)
