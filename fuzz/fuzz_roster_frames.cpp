// Feeds arbitrary bytes to the roster's listener as one connection's request (through a socket
// pair, served in this thread). Whatever the bytes, the listener answers with at most one
// well-formed frame or closes the connection, and never crashes.
#include "app/roster/Transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > 200000)
		return 0;
	int pair[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
		return 0;
	// The socket buffer holds what a fuzz input can be; the request is all there is.
	int buffer = 512 * 1024;
	setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
	setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
	if (size > 0 && send(pair[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
		close(pair[0]);
		close(pair[1]);
		return 0;
	}
	shutdown(pair[0], SHUT_WR);
	BPrivate::roster::serve_connection_for_testing(pair[1]);
	std::string answer;
	char chunk[4096];
	ssize_t got;
	while ((got = recv(pair[0], chunk, sizeof chunk, 0)) > 0)
		answer.append(chunk, got);
	close(pair[0]);
	if (!answer.empty()) {
		uint32_t magic, length;
		if (answer.size() < 12) {
			fprintf(stderr, "fuzz_roster_frames: a truncated answer\n");
			abort();
		}
		memcpy(&magic, answer.data(), 4);
		memcpy(&length, answer.data() + 8, 4);
		if (magic != 'KRS1' || length != answer.size() - 12) {
			fprintf(stderr, "fuzz_roster_frames: a malformed answer\n");
			abort();
		}
	}
	return 0;
}
