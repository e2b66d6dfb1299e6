// The file-type database: type names, what is installed, descriptions, preferred
// applications, icons, the user's store and guesses.
#include <storage/MimeType.h>
#include <storage/NodeInfo.h>

#include <interface/Bitmap.h>

#include "storage/mime/MimeDatabase.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <storage/PathRegistry.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kits::mime::Database;
using kits::mime::TypeRecord;

namespace {

// Each test installs its own types under a name of its own and removes them.
struct ScopedType
{
	// Starting with Delete clears what an interrupted run may have left. For a shipped type such
	// as text/x-email it drops just the user's settings, and a failure because nothing was stored
	// does not matter.
	explicit ScopedType(const char* name) : type(name) { type.Delete(); }
	// A destructor does the clean-up because a failed ASSERT returns from the test early and would
	// skip a call at its end.
	~ScopedType() { type.Delete(); }
	BMimeType type;
};

} // namespace

TEST(MimeType, ValidNamesAndSupertypes)
{
	struct Case
	{
		const char* type;
		bool valid;
	} cases[] = {
	    {"image/png", true},
	    {"image", true},
	    {"application/x-vnd.Be-query", true},
	    {"application/vnd.oasis.opendocument.text", true},
	    {"text/x-c++src", true},
	    {"", false},
	    {"/png", false},
	    {"image/", false},
	    {"image/png/extra", false},
	    {"image/p ng", false},
	    {"image/png;q=1", false},
	    {"image/\xc3\xa9", false},
	    {"text/\"quoted\"", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(BMimeType::IsValid(c.type), c.valid) << c.type;
	// B_MIME_TYPE_LENGTH counts the terminating null, so the longest valid name has one character
	// fewer. The slash at index 3 gives it a supertype of three letters, "aaa".
	std::string longest(B_MIME_TYPE_LENGTH - 1, 'a');
	longest[3] = '/';
	EXPECT_TRUE(BMimeType::IsValid(longest.c_str()));
	// One more character leaves no room for the null in a buffer of B_MIME_TYPE_LENGTH bytes.
	longest += 'a';
	EXPECT_FALSE(BMimeType::IsValid(longest.c_str()));

	BMimeType bad("no spaces/allowed");
	EXPECT_EQ(bad.InitCheck(), B_BAD_VALUE);
	// A refused name is not kept: Type() gives null, so callers must check InitCheck before they
	// use the string.
	EXPECT_EQ(bad.Type(), nullptr);
	EXPECT_FALSE(bad.IsInstalled());

	BMimeType png("image/png");
	ASSERT_EQ(png.InitCheck(), B_OK);
	EXPECT_FALSE(png.IsSupertypeOnly());
	BMimeType super;
	ASSERT_EQ(png.GetSupertype(&super), B_OK);
	EXPECT_STREQ(super.Type(), "image");
	EXPECT_TRUE(super.IsSupertypeOnly());
	// A supertype has no supertype above it. The variable png is just the output argument here and
	// is not read again.
	EXPECT_EQ(super.GetSupertype(&png), B_BAD_VALUE);

	BMimeType text("text/plain"), csrc("text/x-csrc"), jpeg("image/jpeg");
	BMimeType image("image"), pngAgain("IMAGE/PNG");
	EXPECT_TRUE(text.Contains(&csrc)); // a subclass in the shared database
	// Here the supertype alone decides: "image" contains each type that begins with "image/".
	EXPECT_TRUE(image.Contains(&jpeg));
	// Two types under the same supertype do not contain each other.
	EXPECT_FALSE(jpeg.Contains(&pngAgain));
	EXPECT_TRUE(pngAgain == BMimeType("image/png")); // types compare without case
	EXPECT_STREQ(pngAgain.Type(), "IMAGE/PNG");      // but keep the case they were given
}

TEST(MimeType, InstalledComesFromTheSystemTheShippedTypesAndTheUser)
{
	// The list mixes the sources: common types, a bare supertype and the platform's own types. The
	// last entry repeats the query type in another case, because lookup ignores case.
	const char* installed[] = {"image/png", "text/plain", "image", "application/x-vnd.Be-query",
	    "application/x-vnd.Be-directory", "application/x-vnd.Be-elfexecutable",
	    "application/x-person", "text/x-email", "application/x-vnd.be-QUERY"};
	for (const char* type : installed)
		EXPECT_TRUE(BMimeType(type).IsInstalled()) << type;
	EXPECT_FALSE(BMimeType("application/x-corvale-never-installed").IsInstalled());
	EXPECT_FALSE(BMimeType("nosuchsupertype").IsInstalled());

	ScopedType own("application/x-corvale-test-install");
	EXPECT_FALSE(own.type.IsInstalled());
	ASSERT_EQ(own.type.Install(), B_OK);
	EXPECT_TRUE(own.type.IsInstalled());
	// Installing twice is an error, so a caller that just wants the type to exist must accept
	// B_FILE_EXISTS as well as B_OK.
	EXPECT_EQ(own.type.Install(), B_FILE_EXISTS);
	// A type that the system supplies counts as installed too, although the user's store has no
	// record of it.
	EXPECT_EQ(BMimeType("image/png").Install(), B_FILE_EXISTS);
	ASSERT_EQ(own.type.Delete(), B_OK);
	EXPECT_FALSE(own.type.IsInstalled());
	EXPECT_EQ(own.type.Delete(), B_ENTRY_NOT_FOUND);

	// Deleting a shipped type forgets only what the user set.
	BMimeType query(B_QUERY_MIME_TYPE);
	// This writes a user record on top of the shipped type, so that the Delete below has something
	// to remove.
	ASSERT_EQ(query.SetShortDescription("My queries"), B_OK);
	ASSERT_EQ(query.Delete(), B_OK);
	EXPECT_TRUE(query.IsInstalled());
	char description[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(query.GetShortDescription(description), B_OK);
	// With the user's record gone the shipped description shows through again.
	EXPECT_STREQ(description, "Query");
}

TEST(MimeType, DescriptionsAndPreferredApps)
{
	// The getters take no buffer size, so each buffer passed to them must hold B_MIME_TYPE_LENGTH
	// bytes.
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(BMimeType("image/png").GetShortDescription(text), B_OK);
	// The wording belongs to the installed database, so the test looks for a part of it instead of
	// the whole text.
	EXPECT_NE(strstr(text, "PNG"), nullptr) << text; // from the shared database
	ASSERT_EQ(BMimeType(B_DIRECTORY_MIME_TYPE).GetShortDescription(text), B_OK);
	EXPECT_STREQ(text, "Folder");
	EXPECT_EQ(
	    BMimeType("application/x-corvale-unknown").GetShortDescription(text), B_ENTRY_NOT_FOUND);

	ASSERT_EQ(BMimeType("text/x-email").GetPreferredApp(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Be-MAIL");
	EXPECT_EQ(BMimeType("image/png").GetPreferredApp(text), B_ENTRY_NOT_FOUND);

	ScopedType own("application/x-corvale-test-describe");
	// Setting installs; long text with tabs and new lines survives the store.
	ASSERT_EQ(own.type.SetShortDescription("Short\tone"), B_OK);
	EXPECT_TRUE(own.type.IsInstalled());
	ASSERT_EQ(own.type.SetLongDescription("Line one\nline \\two"), B_OK);
	ASSERT_EQ(own.type.SetPreferredApp("application/x-vnd.Zorbin-Quillet"), B_OK);
	// A second object for the same name shows that the values come from the store and not from the
	// object that set them.
	BMimeType again("application/x-corvale-test-describe");
	ASSERT_EQ(again.GetShortDescription(text), B_OK);
	EXPECT_STREQ(text, "Short\tone");
	ASSERT_EQ(again.GetLongDescription(text), B_OK);
	EXPECT_STREQ(text, "Line one\nline \\two");
	ASSERT_EQ(again.GetPreferredApp(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Zorbin-Quillet");
	// An application is named by its signature, which must be a valid type name; the spaces make
	// this one invalid.
	EXPECT_EQ(own.type.SetPreferredApp("not a signature"), B_BAD_VALUE);

	// A description too long for the platform's buffers is refused, not cut.
	std::string tooLong(B_MIME_TYPE_LENGTH, 'x');
	// The text has exactly B_MIME_TYPE_LENGTH characters, one more than fits beside the
	// terminating null.
	EXPECT_EQ(own.type.SetShortDescription(tooLong.c_str()), B_BAD_VALUE);

	// The user's choice overrides the shipped one, and an empty one hides it.
	ScopedType mail("text/x-email");
	ASSERT_EQ(mail.type.SetPreferredApp("application/x-vnd.Other-Mailer"), B_OK);
	ASSERT_EQ(mail.type.GetPreferredApp(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Other-Mailer");
	ASSERT_EQ(mail.type.SetPreferredApp(""), B_OK);
	EXPECT_EQ(mail.type.GetPreferredApp(text), B_ENTRY_NOT_FOUND);
}

TEST(MimeType, IconsAreKeptAsCmap8Bytes)
{
	ScopedType own("application/x-corvale-test-icon");
	// One byte per pixel: 32 x 32 is 1024 bytes for the large icon and 16 x 16 is 256 for the mini
	// one. The buffer for reading back has the larger size so that it serves both.
	uint8 large[1024], mini[256], back[1024];
	// The values wrap at 256, so pixel 37 holds 259 - 256 = 3. Row 0 starts with 0 and row 1 with
	// 224, so a row shifted by one would be noticed.
	for (int i = 0; i < 1024; i++)
		large[i] = (uint8)(i * 7);
	memset(mini, 0x3f, sizeof mini);
	EXPECT_EQ(own.type.GetIconData(back, B_LARGE_ICON), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(own.type.SetIconData(large, B_LARGE_ICON), B_OK);
	ASSERT_EQ(own.type.SetIconData(mini, B_MINI_ICON), B_OK);
	ASSERT_EQ(own.type.GetIconData(back, B_LARGE_ICON), B_OK);
	EXPECT_EQ(memcmp(back, large, 1024), 0);
	ASSERT_EQ(own.type.GetIconData(back, B_MINI_ICON), B_OK);
	EXPECT_EQ(memcmp(back, mini, 256), 0);
	// The enum is cast from a number that is neither of the two icon sizes, and such a size is
	// refused.
	EXPECT_EQ(own.type.GetIconData(back, (icon_size)24), B_BAD_VALUE);
	ASSERT_EQ(own.type.SetIconData(nullptr, B_LARGE_ICON), B_OK);
	EXPECT_EQ(own.type.GetIconData(back, B_LARGE_ICON), B_ENTRY_NOT_FOUND);
	// Removing the large icon with null leaves the mini one in place, as the two sizes are stored
	// independently.
	EXPECT_EQ(own.type.GetIconData(back, B_MINI_ICON), B_OK);

	// Bitmap forms: the bits come back in the bitmap's space, and a wrong size is refused.
	ASSERT_EQ(own.type.SetIconData(large, B_LARGE_ICON), B_OK);
	// BRect edges are inclusive, so 0 to 31 makes 32 pixels.
	BBitmap cmap(BRect(0, 0, 31, 31), B_CMAP8);
	ASSERT_EQ(own.type.GetIcon(&cmap, B_LARGE_ICON), B_OK);
	const uint8* bits = static_cast<const uint8*>(cmap.Bits());
	// Rows are compared one at a time because a bitmap row may be padded: its stride is
	// BytesPerRow(), while the icon data has exactly 32 bytes per row.
	for (int y = 0; y < 32; y++)
		EXPECT_EQ(memcmp(bits + y * cmap.BytesPerRow(), large + y * 32, 32), 0) << y;
	BBitmap rgb(BRect(0, 0, 15, 15), B_RGB32);
	// The bitmap is 16 pixels wide and high, which fits the mini icon but not the large one.
	EXPECT_EQ(own.type.GetIcon(&rgb, B_LARGE_ICON), B_BAD_VALUE);
	ASSERT_EQ(own.type.GetIcon(&rgb, B_MINI_ICON), B_OK);
	ASSERT_EQ(own.type.SetIcon(&rgb, B_MINI_ICON), B_OK); // converted back to the palette
	ASSERT_EQ(own.type.GetIconData(back, B_MINI_ICON), B_OK);
	// The mini icon went from palette to RGB32 and back, and each pixel must land on the index it
	// had, 0x3f, not on another index with a similar colour.
	EXPECT_EQ(memcmp(back, mini, 256), 0);
	ASSERT_EQ(own.type.SetIcon(nullptr, B_MINI_ICON), B_OK);
	EXPECT_EQ(own.type.GetIconData(back, B_MINI_ICON), B_ENTRY_NOT_FOUND);

	char name[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(BMimeType("image/png").GetIconName(name), B_OK);
	// The icon name is the type with its slash turned into a dash.
	EXPECT_STREQ(name, "image-png");
	ASSERT_EQ(BMimeType("image/png").GetGenericIconName(name), B_OK);
	// The generic name is built from the supertype, so "image" gives "image-x-generic".
	EXPECT_STREQ(name, "image-x-generic");
}

TEST(MimeType, StoreRecordsRoundTripAndBrokenFilesReadAsAbsent)
{
	TypeRecord record;
	// The capitals are deliberate: the record must keep the spelling of the type it was given.
	record.type = "application/x-Corvale-Round";
	// Tabs separate the fields of a stored line and new lines end it, so both must be escaped in
	// values. This text, the attribute's name and its public name test that.
	record.shortDescription = "tab\there";
	// An empty description is a set value and must not come back as an unset optional.
	record.longDescription = "";
	record.preferredApps[0] = "application/x-vnd.A";
	record.attributes.emplace();
	record.attributes->push_back({"META:a\tb", "Public\nName", 'CSTR', true, false, 77, 2});
	record.extensions = std::vector<std::string>{"rnd", "round"};
	record.miniIcon = std::vector<uint8>(256, 0xff);
	TypeRecord back;
	ASSERT_TRUE(kits::mime::parse_record(kits::mime::format_record(record), &back));
	EXPECT_EQ(back.type, record.type);
	EXPECT_EQ(back.shortDescription, record.shortDescription);
	EXPECT_EQ(back.longDescription, std::optional<std::string>(""));
	EXPECT_EQ(back.preferredApps, record.preferredApps);
	ASSERT_TRUE(back.attributes);
	ASSERT_EQ(back.attributes->size(), 1u);
	EXPECT_EQ((*back.attributes)[0].name, "META:a\tb");
	EXPECT_EQ((*back.attributes)[0].publicName, "Public\nName");
	EXPECT_EQ((*back.attributes)[0].width, 77);
	EXPECT_EQ(back.extensions, record.extensions);
	EXPECT_EQ(back.miniIcon, record.miniIcon);
	// The large icon was never set, so reading must leave it unset and not produce an empty
	// vector.
	EXPECT_FALSE(back.largeIcon);

	// In turn: no text, a wrong header, a header without a type, an icon whose data cannot be
	// read, and an attribute whose type is not a number. One bad line makes the whole record fail.
	const char* broken[] = {"", "not a record\n", "corvale-mime-type 1\n",
	    "corvale-mime-type 1\ntype\tx/y\nicon32\tzz\n",
	    "corvale-mime-type 1\ntype\tx/y\nattr\ta\tb\tnotanumber\t1\t1\t1\t1\n"};
	for (const char* text : broken)
		EXPECT_FALSE(kits::mime::parse_record(text, &back)) << text;

	// A damaged file in the store reads as no record, and a new write replaces it.
	ScopedType own("application/x-corvale-test-broken");
	ASSERT_EQ(own.type.Install(), B_OK);
	// A record is a file named after the subtype, inside a folder named after the supertype.
	std::string path = Database::StoreFolder() + "/application/x-corvale-test-broken";
	{
		// The stream lives in its own block so that it is flushed and closed before the store
		// reads the file.
		std::ofstream out(path, std::ios::trunc);
		out << "corvale-mime-type 1\ngarbage";
	}
	EXPECT_FALSE(own.type.IsInstalled());
	ASSERT_EQ(own.type.SetShortDescription("Fixed"), B_OK);
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(own.type.GetShortDescription(text), B_OK);
	EXPECT_STREQ(text, "Fixed");
}

TEST(MimeType, AnotherProcessSeesAWriteAtOnce)
{
	ScopedType own("application/x-corvale-test-shared");
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(own.type.SetShortDescription("before"), B_OK);
	// This read matters: without a cached "before" the last check could not tell a fresh read from
	// a stale one.
	ASSERT_EQ(own.type.GetShortDescription(text), B_OK); // now cached here
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		BMimeType type("application/x-corvale-test-shared");
		// _exit leaves the child at once. Returning from the test instead would run the destructor
		// of own and delete the very record the parent is about to read.
		_exit(type.SetShortDescription("after, from the child") == B_OK ? 0 : 1);
	}
	int status = 0;
	// Waiting for the child makes sure its write is complete before the parent reads.
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	ASSERT_EQ(own.type.GetShortDescription(text), B_OK);
	EXPECT_STREQ(text, "after, from the child");
}

// Another process's record can look unchanged to this one (a reused inode, the same size, a
// time within one tick of the clock): a change must still start from what is on disk.
TEST(MimeType, ChangesStartFromTheStoredRecordNotTheCache)
{
	ScopedType own("application/x-corvale-test-stale");
	ASSERT_EQ(own.type.SetShortDescription("mine"), B_OK);
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(own.type.GetShortDescription(text), B_OK); // now cached here

	// The other writer's record, put in place so that inode, size and time stay the same.
	std::string path = Database::StoreFolder() + "/application/x-corvale-test-stale";
	struct stat before;
	ASSERT_EQ(stat(path.c_str(), &before), 0);
	TypeRecord theirs;
	theirs.type = "application/x-corvale-test-stale";
	// "your" has as many letters as "mine", so the formatted record has the same size as the
	// stored one; the size check below confirms it.
	theirs.shortDescription = "your";
	std::string stored = kits::mime::format_record(theirs);
	ASSERT_EQ((off_t)stored.size(), before.st_size);
	{
		// Opening for both reading and writing does not truncate or replace the file, so the bytes
		// are overwritten in place and the inode stays.
		std::ofstream out(path, std::ios::in | std::ios::out | std::ios::binary);
		out << stored;
	}
	// utimensat takes the access time first and the modification time second; putting both back,
	// to the nanosecond, hides the write from a check of the file's times.
	struct timespec times[2] = {before.st_atim, before.st_mtim};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

	// Setting one field rewrites the whole record. Started from the cache, it would put "mine"
	// back and lose the other writer's "your".
	ASSERT_EQ(own.type.SetLongDescription("a long description"), B_OK);
	TypeRecord back;
	ASSERT_TRUE(Database::Default().Lookup("application/x-corvale-test-stale", &back));
	EXPECT_EQ(back.shortDescription, std::optional<std::string>("your"));
	EXPECT_EQ(back.longDescription, std::optional<std::string>("a long description"));
}

TEST(MimeType, GuessesByNameAndByContent)
{
	struct Case
	{
		const char* name;
		const char* type;
	} cases[] = {
	    {"photo.jpg", "image/jpeg"},
	    {"PHOTO.JPEG", "image/jpeg"},
	    {"icon.png", "image/png"},
	    {"anim.gif", "image/gif"},
	    {"notes.txt", "text/plain"},
	    {"/some/folder/page.html", "text/html"},
	    {"mystery.zzqqx", "application/octet-stream"},
	};
	// The extension decides, whatever its case and with or without a folder in front. An unknown
	// one still succeeds, with application/octet-stream.
	for (const Case& c : cases) {
		BMimeType type;
		ASSERT_EQ(BMimeType::GuessMimeType(c.name, &type), B_OK) << c.name;
		EXPECT_STREQ(type.Type(), c.type) << c.name;
	}

	// The guess from the name alone, asked twice in a row and between others, with a buffer too
	// small for the answer the second time.
	struct NameCase
	{
		const char* name;
		const char* type; // null: no guess
	} names[] = {{"photo.jpg", "image/jpeg"}, {"notes.txt", "text/plain"},
	    {"mystery.zzqqx", nullptr}, {"icon.png", "image/png"}};
	// Two rounds of two calls ask for each name four times, so an answer remembered from the
	// previous call or from another name would show up as a wrong one.
	for (int round = 0; round < 2; round++) {
		for (const NameCase& c : names) {
			for (int again = 0; again < 2; again++) {
				// The buffer is emptied for each call, so a leftover answer cannot pass for a new
				// one.
				char guessed[B_MIME_TYPE_LENGTH] = "";
				EXPECT_EQ(guess_type_by_name(c.name, guessed, sizeof guessed), c.type != nullptr)
				    << c.name;
				if (c.type != nullptr)
					EXPECT_STREQ(guessed, c.type) << c.name;
			}
			// Four bytes hold three characters and the null, less than any of the expected types
			// needs. The guess must fail instead of giving a cut name, even right after the same
			// name succeeded.
			char small[4];
			EXPECT_FALSE(guess_type_by_name(c.name, small, sizeof small)) << c.name;
		}
	}

	const uint8 png[] = {
	    0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
	BMimeType type;
	ASSERT_EQ(BMimeType::GuessMimeType(png, sizeof png, &type), B_OK);
	EXPECT_STREQ(type.Type(), "image/png");
	// The cast picks the overload that takes a name, as a bare nullptr would fit more than one.
	EXPECT_EQ(BMimeType::GuessMimeType((const char*)nullptr, &type), B_BAD_VALUE);
}

TEST(MimeType, GuessesByTheEntryItself)
{
	std::string folder = kits_testing::make_temp_dir("guess");
	auto write = [&](const char* name, const std::string& bytes, mode_t mode) {
		std::string path = folder + "/" + name;
		// The temporary stream is closed at the end of this statement, so the bytes are in the
		// file before its mode changes. chmod then sets the exact mode, which the umask would
		// otherwise limit.
		std::ofstream(path, std::ios::binary) << bytes;
		chmod(path.c_str(), mode);
		return path;
	};
	// The length is given because the data contains null bytes, at which a plain C string would
	// end: 8 bytes of signature, 4 of length and 4 of chunk name make 16.
	const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
	// The literal is split after \x7f because E is a hexadecimal digit and would be read as part
	// of the escape.
	const std::string elf("\x7f"
	                      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
	    16);
	write("picture", png, 0644);     // no extension: the content decides
	write("renamed.txt", png, 0644); // a certain name wins; contents are not read
	write("program", elf, 0755);
	write("not-executable", elf, 0644); // ELF bytes without the executable bit
	// The target is relative to the folder of the link. It points at a PNG file, yet the expected
	// type is the one for links, so the guess must not follow it.
	symlink("picture", (folder + "/link").c_str());
	mkdir((folder + "/sub").c_str(), 0755);

	struct Case
	{
		const char* name;
		const char* type;
	} cases[] = {
	    {"picture", "image/png"},
	    {"renamed.txt", "text/plain"},
	    {"program", B_APP_MIME_TYPE},
	    {"link", B_SYMLINK_MIME_TYPE},
	    {"sub", B_DIRECTORY_MIME_TYPE},
	};
	for (const Case& c : cases) {
		entry_ref ref;
		ASSERT_EQ(ref_for_path((folder + "/" + c.name).c_str(), &ref), B_OK) << c.name;
		BMimeType type;
		ASSERT_EQ(BMimeType::GuessMimeType(&ref, &type), B_OK) << c.name;
		EXPECT_STREQ(type.Type(), c.type) << c.name;
	}
	entry_ref ref;
	// This file stands outside the table because the test fixes just what it must not be, an
	// application, and leaves the actual type open.
	ASSERT_EQ(ref_for_path((folder + "/not-executable").c_str(), &ref), B_OK);
	BMimeType type;
	ASSERT_EQ(BMimeType::GuessMimeType(&ref, &type), B_OK);
	EXPECT_STRNE(type.Type(), B_APP_MIME_TYPE);
	// A ref can be made for an entry that does not exist; the error comes later, from the guess.
	ASSERT_EQ(ref_for_path((folder + "/missing").c_str(), &ref), B_OK);
	EXPECT_EQ(BMimeType::GuessMimeType(&ref, &type), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(ref_for_path("/", &ref), B_OK);
	ASSERT_EQ(BMimeType::GuessMimeType(&ref, &type), B_OK);
	// The root folder is a directory too, but the volume type takes precedence over the folder
	// type.
	EXPECT_STREQ(type.Type(), B_VOLUME_MIME_TYPE);
	kits_testing::remove_tree(folder);
}
