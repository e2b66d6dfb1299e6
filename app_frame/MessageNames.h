// Readable names for message commands, scripting specifiers and data type codes, and one-line
// renderings of a message item and of a four-character code.
//
// Free functions with no state: any thread may call them. The name functions return constant
// strings the caller must not free; the two renderers write into the caller's buffer.
#pragma once

#include <app/Message.h>

// "B_NO_SPECIFIER" ... "B_ID_SPECIFIER" for 0 to 7, "???" for anything else.
const char* name_of_specifier(long specifier);

// The platform's name of a message command; other codes are named as specifiers (so 0 to 7
// give specifier names and everything else "???").
const char* name_of_command(long command);

// The platform's name of a data type code, or "unknown data type".
const char* name_of_data_type(unsigned long type);

// One line showing item `index` of field `name` of `message`, read as `type`. The buffer must
// hold 256 bytes; the text never exceeds that (a longer rendering is cut). An item that cannot
// be found with that type gives an empty string.
void sprint_data(char* buffer, long type, BMessage* message, const char* name, long index);

// The four bytes of `code` in memory order, as characters when all four are printable, as
// eight lower-case hexadecimal digits otherwise. The buffer must hold 9 bytes. On little-endian
// machines the least significant byte comes first, so 'kOpn' gives "npOk".
void seewhat(unsigned long code, char* buffer);
