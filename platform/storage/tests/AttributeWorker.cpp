// A separate process that writes attributes, for the crash and concurrency tests.
//
//   storage_attr_worker churn <file>            rewrites a few attributes of several sizes
//                                               forever, printing "round N" after each round
//   storage_attr_worker write <file> <prefix> <count>
//                                               writes <prefix>-0 … <prefix>-<count-1>, small
//                                               and large in turn, and "shared" each time
//   storage_attr_worker flip <file> <prefix> <count>
//                                               rewrites "flipped", small and large in turn
// Values are made by attribute_pattern(), so the tests can check every byte.
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include "AttributeWorker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int
main(int argc, char** argv)
{
	if (argc >= 3 && strcmp(argv[1], "churn") == 0) {
		BNode node(argv[2]);
		if (node.InitCheck() != B_OK)
			return 2;
		for (uint64 round = 1;; round++) {
			for (const ChurnAttribute& attribute : kChurnAttributes) {
				std::string value = attribute_pattern(round, attribute.size);
				if (node.WriteAttr(attribute.name, B_RAW_TYPE, 0, value.data(), value.size()) !=
				    (ssize_t)value.size())
					return 3;
			}
			printf("round %llu\n", (unsigned long long)round);
			fflush(stdout);
		}
	}
	if (argc >= 5 && strcmp(argv[1], "write") == 0) {
		BNode node(argv[2]);
		if (node.InitCheck() != B_OK)
			return 2;
		std::string prefix = argv[3];
		int count = atoi(argv[4]);
		for (int i = 0; i < count; i++) {
			std::string name = prefix + "-" + std::to_string(i);
			uint64 seed = writer_seed(prefix, i);
			std::string value = attribute_pattern(seed, i % 2 ? 20000 : 60);
			ssize_t written =
			    node.WriteAttr(name.c_str(), B_RAW_TYPE, 0, value.data(), value.size());
			if (written != (ssize_t)value.size()) {
				fprintf(stderr, "writing %s: %s\n", name.c_str(), strerror_status(written));
				return 3;
			}
			if (node.WriteAttr("shared", B_RAW_TYPE, 0, value.data(), value.size()) !=
			    (ssize_t)value.size())
				return 4;
		}
		return 0;
	}
	if (argc >= 5 && strcmp(argv[1], "flip") == 0) {
		BNode node(argv[2]);
		if (node.InitCheck() != B_OK)
			return 2;
		std::string prefix = argv[3];
		int count = atoi(argv[4]);
		for (int i = 0; i < count; i++) {
			std::string value = attribute_pattern(writer_seed(prefix, i), i % 2 ? 20000 : 60);
			if (node.WriteAttr("flipped", B_RAW_TYPE, 0, value.data(), value.size()) !=
			    (ssize_t)value.size())
				return 3;
		}
		return 0;
	}
	fprintf(stderr, "usage: %s churn|write|flip <file> [<prefix> <count>]\n", argv[0]);
	return 1;
}
