/*
 * Tests the text made from typed values and the list rows that show and edit a file's stat fields
 * and attributes. The row tests work on a temporary file and in a headless window that SetUp()
 * leaves locked. Drawing the value cell of a selected row opens a text field in the owner view,
 * and deselecting the row writes the text back. The tests then look at the file itself to see what
 * was changed.
 */
#include "corvale_lib/InfoItems.h"

#include "column_list/Column.h"

#include <app/Message.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

TEST(SprintDataTest, ValuesByType)
{
	char buffer[kValueTextLength];
	// Does not fit in 32 bits, so a value cut to an int32 on the way would show.
	int64 big = int64(1) << 40;
	sprint_data(buffer, B_INT64_TYPE, &big, sizeof(big));
	EXPECT_STREQ(buffer, "1099511627776");
	int8 small = -5;
	sprint_data(buffer, B_INT8_TYPE, &small, 1);
	EXPECT_STREQ(buffer, "-5");
	bool yes = true;
	sprint_data(buffer, B_BOOL_TYPE, &yes, 1);
	EXPECT_STREQ(buffer, "true");
	// Has 301 digits before the point. Its text is cut at 60 characters, like that of the
	// 200-character string below.
	double huge = 1e300;
	sprint_data(buffer, B_DOUBLE_TYPE, &huge, sizeof(huge));
	EXPECT_EQ(strlen(buffer), 60u);
	std::string longText(200, 'x');
	sprint_data(buffer, B_STRING_TYPE, longText.c_str(), longText.size() + 1);
	EXPECT_EQ(std::string(buffer), std::string(60, 'x'));
	// Never read past the end: an int32 of two bytes, a string without its zero.
	int16 half = 7;
	sprint_data(buffer, B_INT32_TYPE, &half, sizeof(half));
	EXPECT_STREQ(buffer, "B_INT32_TYPE (too short)");
	sprint_data(buffer, B_STRING_TYPE, "abcdef", 3);
	EXPECT_STREQ(buffer, "abc");
	uint8 raw[4] = {1, 2, 3, 4};
	sprint_data(buffer, B_RAW_TYPE, raw, sizeof(raw));
	EXPECT_STREQ(buffer, "B_RAW_TYPE");
	// These four bytes are no flattened message, so a fixed text appears; a real one is shown by
	// its `what`.
	sprint_data(buffer, B_MESSAGE_TYPE, raw, sizeof(raw));
	EXPECT_STREQ(buffer, "cannot unflatten BMessage");
	BMessage message(B_QUIT_REQUESTED);
	std::vector<char> flat(size_t(message.FlattenedSize()));
	message.Flatten(flat.data(), ssize_t(flat.size()));
	sprint_data(buffer, B_MESSAGE_TYPE, flat.data(), flat.size());
	EXPECT_STREQ(buffer, "B_QUIT_REQUESTED");
}

namespace {

class InfoItemsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/infoitemsXXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
		fFile = fRoot / "file.txt";
		std::ofstream(fFile) << "data";
		// Set outright because the umask would otherwise decide the mode, and the permissions row
		// is expected to read rw-r--r--.
		chmod(fFile.c_str(), 0644);
		fWindow = new BWindow(BRect(0, 0, 399, 99), "info", B_TITLED_WINDOW, 0);
		fOwner = new BView(fWindow->Bounds(), "list", B_FOLLOW_ALL, B_WILL_DRAW);
		fWindow->AddChild(fOwner);
		fWindow->Show();
		ASSERT_TRUE(fApp.WaitUntilIdle());
		// Stays locked for the whole test, since the rows add and remove child views. Quit() in
		// TearDown() needs the lock too.
		fWindow->Lock();
	}
	void TearDown() override
	{
		fWindow->Quit();
		fs::remove_all(fRoot);
	}

	// Selects the row and draws its value cell, which opens its edit field.
	BTextView* Edit(KRecordItem* row)
	{
		row->Select();
		row->UpdateVisibleChange(fOwner);
		row->DrawCell(1, &fValue, fOwner, BRect(100, 0, 399, 15), true);
		row->CommitVisibleChange();
		// The field lives only as long as the row is being edited: Deselect() or the row's
		// destruction removes it, and the pointer must not be used after that.
		return row->EditView();
	}
	void Deselect(KRecordItem* row)
	{
		row->Deselect();
		row->UpdateVisibleChange(fOwner);
		row->CommitVisibleChange();
	}

	kits_testing::HeadlessApp fApp{800, 600};
	fs::path fRoot, fFile;
	BWindow* fWindow = nullptr;
	BView* fOwner = nullptr;
	KColumn fValue{"Value", 'TEXT', 300, 0, 0, B_ALIGN_LEFT, true};
};

} // namespace

TEST_F(InfoItemsTest, StatRowsAndRenamingByName)
{
	BEntry entry(fFile.c_str());
	KRStatItem perms(&entry, kStatPerms);
	EXPECT_STREQ(perms.Label(), "Perms");
	EXPECT_STREQ(perms.Text(), "rw-r--r--");
	KRStatItem size(&entry, kStatSize);
	EXPECT_STREQ(size.Text(), "4 bytes");
	KRStatItem path(&entry, kStatPath);
	EXPECT_STREQ(path.Text(), fFile.c_str());
	EXPECT_FALSE(path.IsEditable());
	KRStatItem modified(&entry, kStatModified);
	EXPECT_NE(std::string(modified.Text()), "-");
	KRStatItem odd(&entry, 'odd!');
	// A kind the row does not know is reported as -1.
	EXPECT_EQ(odd.SetTo(&entry), -1);

	// The path row opens a field that can be copied from, not typed into.
	BTextView* field = Edit(&path);
	ASSERT_NE(field, nullptr);
	EXPECT_FALSE(field->IsEditable());
	Deselect(&path);
	EXPECT_EQ(path.EditView(), nullptr);

	KRStatItem name(&entry, kStatName);
	field = Edit(&name);
	ASSERT_NE(field, nullptr);
	EXPECT_STREQ(field->Text(), "file.txt");
	EXPECT_EQ(field->Parent(), fOwner);
	field->SetText("renamed.txt");
	// Setting the field's text has not touched the file yet; the rename happens here.
	Deselect(&name);
	EXPECT_TRUE(fs::exists(fRoot / "renamed.txt"));
	EXPECT_STREQ(name.Text(), "renamed.txt");

	// A name with a "/" or one already taken renames nothing.
	std::ofstream(fRoot / "taken.txt") << "other";
	// The content read back below shows that the file already holding this name was not replaced.
	EXPECT_NE(name.SetText("taken.txt"), B_OK);
	EXPECT_NE(name.SetText("../escaped.txt"), B_OK);
	EXPECT_TRUE(fs::exists(fRoot / "renamed.txt"));
	EXPECT_STREQ(name.Text(), "renamed.txt");
	std::ifstream taken(fRoot / "taken.txt");
	std::string content;
	taken >> content;
	EXPECT_EQ(content, "other");

	// A row deleted while editing takes its field with it.
	field = Edit(&size);
	ASSERT_NE(field, nullptr);
	// Counted while the field of the size row is open, so the doomed row's field makes exactly one
	// more.
	int32 children = fOwner->CountChildren();
	{
		KRStatItem doomed(&entry, kStatSize);
		Edit(&doomed);
		EXPECT_EQ(fOwner->CountChildren(), children + 1);
	}
	EXPECT_EQ(fOwner->CountChildren(), children);
}

TEST_F(InfoItemsTest, AttributeRowsShowCutValuesAndWriteWholeOnes)
{
	BNode node(fFile.c_str());
	std::string longText(200, 'y');
	// The terminating zero is stored as well, which is why the sizes read back are one more than
	// the text length.
	node.WriteAttr("META:long", B_STRING_TYPE, 0, longText.c_str(), longText.size() + 1);
	uint8 raw[3] = {1, 2, 3};
	node.WriteAttr("test:raw", B_RAW_TYPE, 0, raw, sizeof(raw));
	// The low 32 bits are zero, so a value cut to them would show as 0 and not as 21474836480.
	int64 big = int64(5) << 32;
	node.WriteAttr("test:big", B_INT64_TYPE, 0, &big, sizeof(big));
	node.WriteAttr("META:email", B_STRING_TYPE, 0, "a@b.c", 6);
	BEntry entry(fFile.c_str());

	KAttrItem longRow(&entry, "Long", "META:long", 0);
	EXPECT_TRUE(longRow.IsEditable());
	EXPECT_EQ(std::string(longRow.Text()), longText); // the whole value is kept
	BTextView* field = Edit(&longRow);
	ASSERT_NE(field, nullptr);
	// The field must hold the value uncut, or committing an edit would shorten the attribute. With
	// the added "z" it comes to 201 characters, 202 bytes with the zero.
	EXPECT_EQ(std::string(field->Text()), longText);
	std::string edited = longText + "z";
	field->SetText(edited.c_str());
	Deselect(&longRow);
	char back[512] = "";
	ASSERT_EQ(node.ReadAttr("META:long", B_STRING_TYPE, 0, back, sizeof(back)),
	    ssize_t(edited.size() + 1));
	EXPECT_EQ(std::string(back), edited);

	KAttrItem rawRow(&entry, "Raw", "test:raw", 0);
	// A type without a text form shows its own name and refuses edits, so that this name cannot
	// replace the data.
	EXPECT_STREQ(rawRow.Text(), "B_RAW_TYPE");
	EXPECT_FALSE(rawRow.IsEditable());
	EXPECT_EQ(rawRow.SetText("nope"), -1);

	KAttrItem bigRow(&entry, "Big", "test:big", 0);
	EXPECT_STREQ(bigRow.Text(), "21474836480");

	KAttrItem missing(&entry, "Missing", "test:missing", 0);
	EXPECT_STREQ(missing.Text(), "what the hell is this ?");
	KAttrItem email(&entry, "E-mail", "META:email", 0);
	EXPECT_TRUE(email.IsLink());
	EXPECT_FALSE(longRow.IsLink());

	// Another writer changes the value while the field is open: the user's edit, committed at
	// deselection, replaces it whole.
	KAttrItem raced(&entry, "Long", "META:long", 0);
	field = Edit(&raced);
	ASSERT_NE(field, nullptr);
	// One byte longer than the user's text, 18 against 17 with the zeros. A write that did not
	// shorten the attribute would leave 18 bytes behind.
	node.WriteAttr("META:long", B_STRING_TYPE, 0, "changed meanwhile", 18);
	field->SetText("the user's words");
	Deselect(&raced);
	// Clears the 202 bytes of the earlier read.
	memset(back, 0, sizeof(back));
	ASSERT_EQ(node.ReadAttr("META:long", B_STRING_TYPE, 0, back, sizeof(back)), 17);
	EXPECT_STREQ(back, "the user's words");

	// Enter inserts nothing into the field.
	field = Edit(&email);
	ASSERT_NE(field, nullptr);
	field->MakeFocus(true);
	// The window's thread has to handle the key, which it cannot do while this thread holds the
	// lock.
	fWindow->Unlock();
	fApp.Key("\n", 0, B_ENTER);
	fWindow->Lock();
	EXPECT_STREQ(field->Text(), "a@b.c");
	Deselect(&email);
}
