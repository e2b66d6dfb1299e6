// corvale-rc: makes a program's resource container from its text description.
//
//   corvale-rc [-I folder]... [-d depfile] -o container description
//   corvale-rc --list file        (a container, a resource file or a program file)
//
// The description has one statement per line; '#' starts a comment outside strings. Strings
// are in double quotes with C escapes (\n \t \\ \" \xHH), type codes in single quotes.
//
//   signature "application/x-vnd.Zorbin-Corvale"     'MIMS' 1 "BEOS:APP_SIG"
//   type "application/x-vnd.Be-elfexecutable"        'MIMS' 2 "BEOS:TYPE"
//   app_flags B_SINGLE_LAUNCH [B_BACKGROUND_APP] ...  'APPF' 1 "BEOS:APP_FLAGS"
//   app_version MAJOR MIDDLE MINOR VARIETY INTERNAL "short" "long"
//   system_version ...                                (both in 'APPV' 1 "BEOS:APP_VERSION")
//   supported_types "type" ...                        'MSGG' 1 "BEOS:FILE_TYPES"
//   large_icon "file" / mini_icon "file"              'ICON' / 'MICN' 101 "BEOS:L|M:STD_ICON"
//   type_icon large|mini "type" "file"                'ICON' / 'MICN' "BEOS:L|M:<type>"
//   resource 'TYPE' ID "name" file "file"             the file's bytes
//   resource 'TYPE' ID "name" string "text"           the text and its terminator
//   resource 'TYPE' ID "name" int32 VALUE             four bytes, little-endian
// VARIETY is development, alpha, beta, gamma, golden_master or final. Icon files are CMAP8
// pixels in the system palette, row by row: 1024 bytes for large icons, 256 for mini ones.
// Files are looked for beside the description, then in each -I folder.
#include <app/AppDefs.h>
#include <app/Message.h>
#include <storage/AppFileInfo.h>
#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/resources/ResourceFormat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

using BPrivate::ResourceItem;

namespace {

// One piece of a description line. The kind records how it was written, so "5" in double quotes is
// a String and number() refuses it. The text holds the content without its quotes and with escapes
// already replaced.
struct Token
{
	enum Kind
	{
		Word,
		String,
		Code
	} kind;
	std::string text;
};

// The state of one run, handed by reference to the tokenizer and the statement code. Statements
// append to items as they are read, while version statements collect in versions until main adds
// them as one resource.
struct Compiler
{
	std::string description;
	std::vector<std::string> folders;
	std::vector<std::string> inputs; // for the depfile
	std::vector<ResourceItem> items;
	// Slot 0 is for app_version and slot 1 for system_version. Both start zeroed, so a description
	// that gives just one leaves the other as zeros in the resource.
	version_info versions[2] = {};
	bool haveVersion = false;
	// Shared by large and mini icons, so a large type_icon followed by a mini one gets 200 and
	// then 201.
	int32 nextTypeIconId = 200;
	// Raised by main before each line is split, so messages count from 1. After the last line it
	// keeps its value, and a clash found while adding the versions is reported there.
	int line = 0;

	// Ends the process, so callers need no error path. Every call comes before main opens the
	// temporary file, which leaves an existing container untouched when a description is bad.
	[[noreturn]] void Fail(const std::string& message)
	{
		fprintf(stderr, "%s:%d: %s\n", description.c_str(), line, message.c_str());
		exit(1);
	}

	void Add(type_code type, int32 id, const std::string& name, const std::string& data)
	{
		// Type and id together are the key; names are not compared. This is also what refuses a
		// second signature line, since both would be 'MIMS' 1.
		for (const ResourceItem& item : items) {
			if (item.type == type && item.id == id)
				Fail("a second resource of that type and id");
		}
		items.push_back(ResourceItem{type, id, name, data});
	}

	// Returns the whole content of the first candidate that opens and notes its path for the
	// depfile. An absolute name is tried as it stands, without the folders.
	std::string ReadFile(const std::string& name)
	{
		std::vector<std::string> candidates;
		if (!name.empty() && name[0] == '/') {
			candidates.push_back(name);
		} else {
			// For the description "res/app.txt" the name "icon.raw" becomes "res/icon.raw"; for a
			// plain "app.txt" it becomes "./icon.raw".
			size_t slash = description.rfind('/');
			candidates.push_back(
			    (slash == std::string::npos ? std::string(".") : description.substr(0, slash)) +
			    "/" + name);
			for (const std::string& folder : folders)
				candidates.push_back(folder + "/" + name);
		}
		for (const std::string& path : candidates) {
			std::ifstream in(path, std::ios::binary);
			if (!in)
				continue;
			std::ostringstream bytes;
			// An empty file sets the fail bit of bytes, not of in, and str() then gives an empty
			// string, so it counts as found.
			bytes << in.rdbuf();
			inputs.push_back(path);
			return bytes.str();
		}
		Fail("no file \"" + name + "\"");
	}
};

// Splits one line; a blank or comment line gives no tokens. Strings and codes end at their closing
// quote and need no space after them, but a word runs on to white space or '#', so a quote inside
// a word is part of it.
std::vector<Token>
tokenize(Compiler& c, const std::string& text)
{
	std::vector<Token> tokens;
	size_t i = 0;
	while (i < text.size()) {
		char ch = text[i];
		// The cast matters because isspace is undefined for negative values, which bytes above
		// 0x7F would be where char is signed.
		if (isspace((unsigned char)ch)) {
			i++;
		} else if (ch == '#') {
			break;
		} else if (ch == '"') {
			std::string value;
			i++;
			while (true) {
				if (i >= text.size())
					c.Fail("unterminated string");
				// The index moves past the character as it is read, so after the closing quote it
				// already stands on the next token.
				char s = text[i++];
				if (s == '"')
					break;
				if (s != '\\') {
					value += s;
					continue;
				}
				if (i >= text.size())
					c.Fail("unterminated string");
				char e = text[i++];
				switch (e) {
				case 'n':
					value += '\n';
					break;
				case 't':
					value += '\t';
					break;
				case '\\':
					value += '\\';
					break;
				case '"':
					value += '"';
					break;
				// Takes exactly two digits, unlike C, where the escape runs on: \x41B is 'A'
				// followed by 'B'. The bounds test comes first so that both digits exist before
				// they are looked at.
				case 'x': {
					if (i + 2 > text.size() || !isxdigit((unsigned char)text[i]) ||
					    !isxdigit((unsigned char)text[i + 1]))
						c.Fail("\\x needs two hex digits");
					value += (char)strtol(text.substr(i, 2).c_str(), nullptr, 16);
					i += 2;
					break;
				}
				default:
					c.Fail(std::string("unknown escape \\") + e);
				}
			}
			tokens.push_back({Token::String, value});
		} else if (ch == '\'') {
			// No escapes apply in a code. For 'ICON' at position 0 the closing quote is at 5, and
			// 5 - 0 - 1 gives the four characters required.
			size_t end = text.find('\'', i + 1);
			if (end == std::string::npos || end - i - 1 != 4)
				c.Fail("a type code is four characters in single quotes");
			tokens.push_back({Token::Code, text.substr(i + 1, 4)});
			i = end + 1;
		} else {
			size_t start = i;
			// The first character is neither white space nor '#', as the branches above took
			// those, so at least one is consumed and the outer loop moves on.
			while (i < text.size() && !isspace((unsigned char)text[i]) && text[i] != '#')
				i++;
			tokens.push_back({Token::Word, text.substr(start, i - start)});
		}
	}
	return tokens;
}

// Reads a whole word as an integer within low and high, both included. Base 0 follows C prefixes:
// 0x10 is 16 and 010 is 8.
long long
number(Compiler& c, const Token& token, long long low, long long high)
{
	if (token.kind != Token::Word)
		c.Fail("a number is expected");
	// strtoll sets errno on overflow but never clears it, so an old value would look like a
	// failure.
	errno = 0;
	char* end = nullptr;
	long long value = strtoll(token.text.c_str(), &end, 0);
	// An end still at the start means no digits were read, and a character left at the end means
	// trailing text, as in "12a".
	if (errno != 0 || end == token.text.c_str() || *end != '\0' || value < low || value > high)
		c.Fail("bad number \"" + token.text + "\"");
	return value;
}

std::string
string_of(Compiler& c, const Token& token)
{
	if (token.kind != Token::String)
		c.Fail("a string in double quotes is expected");
	return token.text;
}

// Includes the terminator that c_str() guarantees, so "abc" gives four bytes. Passing the length
// keeps zero bytes inside the text.
std::string
string_value(const std::string& text)
{
	return std::string(text.c_str(), text.size() + 1);
}

// Puts the first character in the highest byte, so 'ICON' becomes 0x49434F4E, the value GCC and
// Clang give the literals used in statement(). Going through uint8 stops a negative char from
// spreading its sign over the higher bytes.
type_code
code_of(Compiler& c, const Token& token)
{
	if (token.kind != Token::Code)
		c.Fail("a type code such as 'ICON' is expected");
	const std::string& t = token.text;
	return (uint32)(uint8)t[0] << 24 | (uint32)(uint8)t[1] << 16 | (uint32)(uint8)t[2] << 8 |
	       (uint32)(uint8)t[3];
}

std::string
icon_data(Compiler& c, const std::string& file, bool large)
{
	std::string data = c.ReadFile(file);
	// The size is the only check on the pixels: 32 x 32 is 1024 bytes and 16 x 16 is 256.
	if (data.size() != (large ? 1024u : 256u))
		c.Fail("\"" + file + "\" is no " + (large ? "32 x 32" : "16 x 16") + " CMAP8 icon");
	return data;
}

// The count includes the statement word itself, hence the count - 1 in the message. Callers run it
// before they index the tokens.
void
check_count(Compiler& c, const std::vector<Token>& tokens, size_t count)
{
	if (tokens.size() != count)
		c.Fail("\"" + tokens[0].text + "\" takes " + std::to_string(count - 1) + " values");
}

// Carries out one line, chosen by its first word. The tokens must not be empty, which main checks
// before the call.
void
statement(Compiler& c, const std::vector<Token>& tokens)
{
	if (tokens[0].kind != Token::Word)
		c.Fail("a statement starts with a word");
	const std::string& what = tokens[0].text;
	if (what == "signature" || what == "type") {
		check_count(c, tokens, 2);
		std::string value = string_of(c, tokens[1]);
		// Using >= leaves room for the terminator within B_MIME_TYPE_LENGTH. The "application/"
		// prefix of a signature is compared without regard to case.
		if (value.size() >= B_MIME_TYPE_LENGTH || !BMimeType::IsValid(value.c_str()) ||
		    (what == "signature" && strncasecmp(value.c_str(), "application/", 12) != 0))
			c.Fail("bad " + what + " \"" + value + "\"");
		c.Add('MIMS', what == "signature" ? 1 : 2,
		    what == "signature" ? "BEOS:APP_SIG" : "BEOS:TYPE", string_value(value));
	} else if (what == "app_flags") {
		static const std::map<std::string, uint32> kFlags = {
		    {"B_SINGLE_LAUNCH", B_SINGLE_LAUNCH},
		    {"B_MULTIPLE_LAUNCH", B_MULTIPLE_LAUNCH},
		    {"B_EXCLUSIVE_LAUNCH", B_EXCLUSIVE_LAUNCH},
		    {"B_BACKGROUND_APP", B_BACKGROUND_APP},
		    {"B_ARGV_ONLY", B_ARGV_ONLY},
		};
		if (tokens.size() < 2)
			c.Fail("app_flags takes at least one flag");
		uint32 flags = 0;
		for (size_t i = 1; i < tokens.size(); i++) {
			auto found = kFlags.find(tokens[i].text);
			if (tokens[i].kind != Token::Word || found == kFlags.end())
				c.Fail("unknown flag \"" + tokens[i].text + "\"");
			flags |= found->second;
		}
		c.Add('APPF', 1, "BEOS:APP_FLAGS", std::string(reinterpret_cast<char*>(&flags), 4));
	} else if (what == "app_version" || what == "system_version") {
		static const std::map<std::string, uint32> kVarieties = {
		    {"development", B_VERSION_DEVELOPMENT},
		    {"alpha", B_VERSION_ALPHA},
		    {"beta", B_VERSION_BETA},
		    {"gamma", B_VERSION_GAMMA},
		    {"golden_master", B_VERSION_GOLDEN_MASTER},
		    {"final", B_VERSION_FINAL},
		};
		check_count(c, tokens, 8);
		// Filled in place; a later bad value ends the process, so a half-filled slot never reaches
		// the container.
		version_info& v = c.versions[what == "app_version" ? 0 : 1];
		v.major = (uint32)number(c, tokens[1], 0, UINT32_MAX);
		v.middle = (uint32)number(c, tokens[2], 0, UINT32_MAX);
		v.minor = (uint32)number(c, tokens[3], 0, UINT32_MAX);
		auto variety = kVarieties.find(tokens[4].text);
		if (variety == kVarieties.end())
			c.Fail("unknown variety \"" + tokens[4].text + "\"");
		v.variety = variety->second;
		v.internal = (uint32)number(c, tokens[5], 0, UINT32_MAX);
		std::string shortInfo = string_of(c, tokens[6]), longInfo = string_of(c, tokens[7]);
		// Text as long as the array is refused too, because the copies below take the terminator
		// along.
		if (shortInfo.size() >= sizeof v.short_info || longInfo.size() >= sizeof v.long_info)
			c.Fail("version text too long");
		memcpy(v.short_info, shortInfo.c_str(), shortInfo.size() + 1);
		memcpy(v.long_info, longInfo.c_str(), longInfo.size() + 1);
		c.haveVersion = true;
	} else if (what == "supported_types") {
		if (tokens.size() < 2)
			c.Fail("supported_types takes at least one type");
		BMessage types;
		// Adding under the same name each time builds one field with several values, in the order
		// of the line.
		for (size_t i = 1; i < tokens.size(); i++)
			types.AddString("types", string_of(c, tokens[i]).c_str());
		std::string bytes((size_t)types.FlattenedSize(), '\0');
		if (types.Flatten(bytes.data(), (ssize_t)bytes.size()) != B_OK)
			c.Fail("cannot flatten the types");
		c.Add('MSGG', 1, "BEOS:FILE_TYPES", bytes);
	} else if (what == "large_icon" || what == "mini_icon") {
		check_count(c, tokens, 2);
		bool large = what == "large_icon";
		// Both sizes use id 101 and do not clash, because their type codes differ.
		c.Add(large ? 'ICON' : 'MICN', 101, large ? "BEOS:L:STD_ICON" : "BEOS:M:STD_ICON",
		    icon_data(c, string_of(c, tokens[1]), large));
	} else if (what == "type_icon") {
		check_count(c, tokens, 4);
		if (tokens[1].text != "large" && tokens[1].text != "mini")
			c.Fail("type_icon takes large or mini");
		bool large = tokens[1].text == "large";
		std::string type = string_of(c, tokens[2]);
		// The attribute name carries the type in lower case however it was written: "Text/HTML"
		// gives "BEOS:L:text/html".
		for (char& ch : type)
			ch = (char)tolower((unsigned char)ch);
		c.Add(large ? 'ICON' : 'MICN', c.nextTypeIconId++,
		    std::string(large ? "BEOS:L:" : "BEOS:M:") + type,
		    icon_data(c, string_of(c, tokens[3]), large));
	} else if (what == "resource") {
		check_count(c, tokens, 6);
		type_code type = code_of(c, tokens[1]);
		int32 id = (int32)number(c, tokens[2], INT32_MIN, INT32_MAX);
		std::string name = string_of(c, tokens[3]);
		// An \x00 escape can put a zero byte into a string, and a name read through c_str(), as
		// list() does, would be cut off there.
		if (name.find('\0') != std::string::npos)
			c.Fail("a name holds no zero byte");
		const std::string& form = tokens[4].text;
		std::string data;
		if (form == "file") {
			data = c.ReadFile(string_of(c, tokens[5]));
		} else if (form == "string") {
			data = string_value(string_of(c, tokens[5]));
		} else if (form == "int32") {
			// The range joins the signed and unsigned ones, so -1 and 0xFFFFFFFF are both accepted
			// and store the same four bytes.
			int32 value = (int32)number(c, tokens[5], INT32_MIN, UINT32_MAX);
			data.assign(reinterpret_cast<char*>(&value), 4);
		} else {
			c.Fail("resource data is file, string or int32");
		}
		c.Add(type, id, name, data);
	} else {
		c.Fail("unknown statement \"" + what + "\"");
	}
}

int
list(const char* path)
{
	BFile file(path, B_READ_ONLY);
	if (file.InitCheck() != B_OK) {
		fprintf(stderr, "corvale-rc: cannot open %s\n", path);
		return 1;
	}
	BPrivate::ResourceFileKind kind;
	std::vector<ResourceItem> items;
	if (BPrivate::read_resource_file(&file, &kind, &items) != B_OK) {
		fprintf(stderr, "corvale-rc: %s holds no readable resources\n", path);
		return 1;
	}
	for (const ResourceItem& item : items) {
		// Unpacks the type from the highest byte down, the reverse of code_of(); the fifth element
		// ends the string for printf.
		char code[5] = {
		    char(item.type >> 24), char(item.type >> 16), char(item.type >> 8), char(item.type), 0};
		printf("'%s' %6d %8zu  %s\n", code, (int)item.id, item.data.size(), item.name.c_str());
	}
	return 0;
}

// Returns 2 so that callers can return it directly and a wrong command line differs from a failed
// run, which gives 1.
int
usage()
{
	fprintf(stderr, "usage: corvale-rc [-I folder]... [-d depfile] -o container description\n"
	                "       corvale-rc --list file\n");
	return 2;
}

} // namespace

int
main(int argc, char** argv)
{
	if (argc == 3 && strcmp(argv[1], "--list") == 0)
		return list(argv[2]);
	Compiler c;
	std::string output, depfile;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		// An option in last place has no value to take, so it falls through to usage(). Repeated
		// -I folders add up in order, while the last -o or -d wins.
		if ((arg == "-I" || arg == "-o" || arg == "-d") && i + 1 < argc) {
			std::string value = argv[++i];
			if (arg == "-I")
				c.folders.push_back(value);
			else if (arg == "-o")
				output = value;
			else
				depfile = value;
		} else if (!arg.empty() && arg[0] != '-' && c.description.empty()) {
			c.description = arg;
		} else {
			return usage();
		}
	}
	if (output.empty() || c.description.empty())
		return usage();

	std::ifstream in(c.description);
	if (!in) {
		fprintf(stderr, "corvale-rc: cannot read %s\n", c.description.c_str());
		return 1;
	}
	std::string text;
	while (std::getline(in, text)) {
		c.line++;
		std::vector<Token> tokens = tokenize(c, text);
		if (!tokens.empty())
			statement(c, tokens);
	}
	// Waits until all lines are read, because app_version and system_version share this one
	// resource and may come in either order.
	if (c.haveVersion)
		c.Add('APPV', 1, "BEOS:APP_VERSION",
		    std::string(reinterpret_cast<const char*>(c.versions), sizeof c.versions));

	std::string bytes = BPrivate::encode_resources(c.items);
	// Written beside the output and then renamed over it, so a failed write leaves the old
	// container in place.
	std::string temporary = output + ".tmp";
	{
		// The enclosing block ends the stream's life, which flushes and closes the file before the
		// rename.
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), (std::streamsize)bytes.size());
		if (!out) {
			fprintf(stderr, "corvale-rc: cannot write %s\n", output.c_str());
			return 1;
		}
	}
	if (rename(temporary.c_str(), output.c_str()) != 0) {
		fprintf(stderr, "corvale-rc: cannot write %s\n", output.c_str());
		return 1;
	}
	// Writes a make rule such as "app.rsrc: app.txt ./icon.raw", and only once the container is in
	// place.
	if (!depfile.empty()) {
		std::ofstream deps(depfile, std::ios::trunc);
		deps << output << ":";
		deps << " " << c.description;
		for (const std::string& input : c.inputs)
			deps << " " << input;
		deps << "\n";
	}
	return 0;
}
