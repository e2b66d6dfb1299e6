// Writes one typed attribute from a process of its own, for the tests that watch for changes
// made elsewhere: attr-writer PATH NAME TYPE BYTE COUNT writes COUNT bytes of value BYTE.
#include <storage/Node.h>

#include <cstdlib>
#include <cstring>
#include <vector>

int
main(int argc, char** argv)
{
	if (argc != 6 || strlen(argv[3]) != 4)
		return 2;
	uint32 type = (uint32(uint8(argv[3][0])) << 24) | (uint32(uint8(argv[3][1])) << 16) |
	              (uint32(uint8(argv[3][2])) << 8) | uint32(uint8(argv[3][3]));
	std::vector<uint8> data(size_t(atoi(argv[5])), uint8(atoi(argv[4])));
	BNode node(argv[1]);
	if (node.InitCheck() != B_OK)
		return 1;
	ssize_t written = node.WriteAttr(argv[2], type, 0, data.data(), data.size());
	return written == ssize_t(data.size()) ? 0 : 1;
}
