// Types as the desktop sees them: the platform's kinds under the desktop's names, content
// types of files whose name says nothing, compared with GIO's own command-line tool.
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>

#include "storage/mime/ContentSniffer.h"
#include "storage/mime/SharedMimeInfo.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void
write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
	// The temporary stream is closed at the end of this statement, so the bytes are in the file
	// before its mode changes. An existing file is truncated and keeps its inode.
	std::ofstream(path, std::ios::binary) << bytes;
	// Set explicitly because the umask can clear bits at creation, and because an existing file
	// would keep its old mode.
	chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string
read_file(const char* path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// What `gio info` says of a path (links not followed): its content type and icon names
// without the symbolic ones.
struct GioInfo
{
	std::string contentType;
	std::vector<std::string> icons;
};

// Runs the tool and picks the two attributes out of its text. If the tool cannot be run or prints
// nothing usable, the fields stay empty and the callers' comparisons fail.
GioInfo
gio_info(const std::string& path)
{
	GioInfo info;
	std::string command =
	    "gio info -n -a standard::content-type,standard::icon '" + path + "' 2>/dev/null";
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return info;
	char line[1024];
	while (fgets(line, sizeof line, pipe) != nullptr) {
		std::string text = line;
		// The newline and trailing spaces must go, or the content type would never compare equal.
		while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
			text.pop_back();
		// Gives the text after the key, or null if this line lacks it: a line ending in
		// "standard::content-type: image/png" gives "image/png". The pointer goes into text, so it
		// holds only until text changes.
		auto value = [&](const char* key) -> const char* {
			size_t at = text.find(key);
			return at == std::string::npos ? nullptr : text.c_str() + at + strlen(key);
		};
		if (const char* type = value("standard::content-type: ")) {
			info.contentType = type;
		} else if (const char* icons = value("standard::icon: ")) {
			std::stringstream list(icons);
			std::string name;
			while (std::getline(list, name, ',')) {
				// The list is separated by a comma and a space, so "a, b" splits into "a" and "
				// b". The leading space is cut here, and a piece of nothing but spaces becomes
				// empty and is skipped below.
				size_t begin = name.find_first_not_of(' ');
				name = begin == std::string::npos ? "" : name.substr(begin);
				if (!name.empty() && name.find("-symbolic") == std::string::npos)
					info.icons.push_back(name);
			}
		}
	}
	pclose(pipe);
	return info;
}

// An error gives an empty string, which equals none of the expected types, so a failed sniff shows
// up in the caller's comparison.
std::string
sniffed_type(const std::string& path)
{
	BNode node(path.c_str());
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	return info.SniffType(type) == B_OK ? type : "";
}

// The length is passed because the bytes contain NULs: without it the string would end at the
// first one, after 8 bytes instead of 33.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

} // namespace

// None of the files has an extension, so only content and mode can tell them apart. Each answer is
// checked twice: against the platform's own name, then, translated by desktop_type, against what
// the tool says.
TEST(DesktopTypes, ContentTypesOfNamesThatSayNothingMatchGio)
{
	// A missing tool fails the test instead of skipping it, since there would be nothing to
	// compare with.
	ASSERT_EQ(system("command -v gio >/dev/null"), 0) << "gio (libglib2.0-bin) is needed";
	std::string folder = kits_testing::make_temp_dir("sniff");
	write_file(folder + "/program", read_file("/bin/true"), 0755);
	write_file(folder + "/script", "#!/bin/sh\necho hello\n", 0755);
	write_file(folder + "/picture", kPng);
	write_file(folder + "/notes", "Plain words, nothing else.\n");
	struct Case
	{
		const char* name;
		const char* ours; // in the platform's names
	} cases[] = {
	    {"program", B_APP_MIME_TYPE},
	    {"script", "application/x-shellscript"},
	    {"picture", "image/png"},
	    {"notes", "text/plain"},
	};
	for (const Case& c : cases) {
		std::string path = folder + "/" + c.name;
		std::string ours = sniffed_type(path);
		EXPECT_EQ(ours, c.ours) << c.name;
		EXPECT_EQ(kits::mime::desktop_type(ours), gio_info(path).contentType) << c.name;
	}
}

// Sniffing must report the link itself and not the program it points to. The platform's names stay
// in the answers, while the icons must equal the desktop's list, order included.
TEST(DesktopTypes, FolderLinkAndProgramKeepTheirNamesAndShowTheDesktopsIcons)
{
	std::string folder = kits_testing::make_temp_dir("kinds");
	mkdir((folder + "/sub").c_str(), 0755);
	write_file(folder + "/tool", read_file("/bin/true"), 0755);
	symlink("tool", (folder + "/link").c_str());
	struct Case
	{
		const char* name;
		const char* ours;
	} cases[] = {
	    {"sub", B_DIRECTORY_MIME_TYPE},
	    {"link", B_SYMLINK_MIME_TYPE},
	    {"tool", B_APP_MIME_TYPE},
	};
	for (const Case& c : cases) {
		std::string path = folder + "/" + c.name;
		std::string ours = sniffed_type(path);
		EXPECT_EQ(ours, c.ours) << c.name;
		GioInfo gio = gio_info(path);
		EXPECT_EQ(kits::mime::desktop_type(ours), gio.contentType) << c.name;
		EXPECT_EQ(kits::mime::system_icon_names(ours), gio.icons) << c.name;
		char name[B_MIME_TYPE_LENGTH];
		ASSERT_EQ(BMimeType(c.ours).GetIconName(name), B_OK);
		// GetIconName gives one name, which must be the first of the desktop's list. at() throws
		// on an empty list, where operator[] would be undefined; the check of the whole list above
		// does not stop the test.
		EXPECT_EQ(name, gio.icons.at(0)) << c.name;
	}
	// A folder gets the theme's folder icon; the desktop describes it as its own kind.
	std::vector<std::string> folderIcons = kits::mime::system_icon_names(B_DIRECTORY_MIME_TYPE);
	EXPECT_NE(std::find(folderIcons.begin(), folderIcons.end(), "folder"), folderIcons.end());
	// The platform's volume type is described in the words the desktop uses for a mount point.
	EXPECT_EQ(kits::mime::system_description(B_VOLUME_MIME_TYPE),
	    kits::mime::system_description("inode/mount-point"));
	EXPECT_FALSE(kits::mime::system_description(B_SYMLINK_MIME_TYPE).empty());
}

TEST(DesktopTypes, DefaultApplicationOfAFolderIsTheDesktopsOneForDirectories)
{
	// Both variables must be set, as a std::string cannot be built from null, and the test writes
	// into the folders they name.
	std::string data = getenv("XDG_DATA_HOME"), config = getenv("XDG_CONFIG_HOME");
	mkdir((data + "/applications").c_str(), 0755);
	// This entry only declares that the application can open folders; the mimeapps.list written
	// next makes it the default.
	write_file(data + "/applications/corvale-test-files.desktop",
	    "[Desktop Entry]\nType=Application\nName=Test Files\nExec=true %U\n"
	    "MimeType=inode/directory;\n");
	write_file(config + "/mimeapps.list",
	    "[Default Applications]\ninode/directory=corvale-test-files.desktop\n");
	EXPECT_EQ(kits::mime::system_default_application(B_DIRECTORY_MIME_TYPE),
	    "corvale-test-files.desktop");
	// A type without an application gives an empty string.
	EXPECT_EQ(kits::mime::system_default_application("application/x-corvale-nothing"), "");
}

TEST(DesktopTypes, NameFirstThenContentOnceStoredTypesWin)
{
	std::string folder = kits_testing::make_temp_dir("once");
	std::string path = folder + "/picture";
	write_file(path, kPng);
	write_file(folder + "/empty", "");
	BNode node(path.c_str());
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	// GetType reads nothing: no type until a sniff has been made.
	EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
	// This call reads the content and remembers the result, which is what lets the next GetType
	// succeed where the one before failed.
	ASSERT_EQ(info.SniffType(type), B_OK);
	EXPECT_STREQ(type, "image/png");
	ASSERT_EQ(info.GetType(type), B_OK); // remembered, still without reading
	EXPECT_STREQ(type, "image/png");
	// A changed file is read again.
	write_file(path, "#!/bin/sh\nexit 0\n");
	// The rewrite kept the inode, but the content went from 33 bytes to 17. The type remembered
	// for the old content must therefore not be given for the new one, even though it is the same
	// node.
	BNode changed(path.c_str());
	BNodeInfo changedInfo(&changed);
	EXPECT_EQ(changedInfo.GetType(type), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(changedInfo.SniffType(type), B_OK);
	EXPECT_STREQ(type, "application/x-shellscript");
	// A stored type comes first; an empty file is the desktop's zero-size type.
	ASSERT_EQ(changedInfo.SetType("text/x-corvale-stored"), B_OK);
	ASSERT_EQ(changedInfo.SniffType(type), B_OK);
	EXPECT_STREQ(type, "text/x-corvale-stored");
	BNode empty((folder + "/empty").c_str());
	ASSERT_EQ(BNodeInfo(&empty).SniffType(type), B_OK);
	EXPECT_STREQ(type, "application/x-zerosize");
}
