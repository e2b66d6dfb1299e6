/*
 * Checks that objects survive a trip through a BMessage: Archive writes the class name and fields,
 * and instantiate_object looks the name up among the registered functions and calls the one it
 * finds to build the object again. Shape, Square and Circle are registered at global scope, so
 * their names are in place before the tests run. The later tests cover how long a registration
 * lasts, first with a scoped object and then with an add-on loaded and unloaded at run time.
 */
#include <support/Archivable.h>

#include <app/Message.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class Shape : public BArchivable
{
public:
	explicit Shape(int32 sides) : fSides(sides) {}
	explicit Shape(BMessage* from) : BArchivable(from), fSides(0)
	{
		from->FindInt32("shape::sides", &fSides);
	}

	status_t Archive(BMessage* into, bool deep) const override
	{
		// The base goes first: it writes the class name and refuses a null message with
		// B_BAD_VALUE, so the field is never added through a null pointer.
		status_t status = BArchivable::Archive(into, deep);
		return status == B_OK ? into->AddInt32("shape::sides", fSides) : status;
	}

	static BArchivable* Instantiate(BMessage* from)
	{
		// An archive of a Square names only "Square", so this gives null for it instead of a plain
		// Shape.
		return validate_instantiation(from, "Shape") ? new Shape(from) : nullptr;
	}

	int32 fSides;
};

class Square : public Shape
{
public:
	Square() : Shape(4) {}
	explicit Square(BMessage* from) : Shape(from) {}

	// Hides the inherited Instantiate; without it, Square::Instantiate would name Shape's
	// function, which refuses an archive that names only "Square".
	static BArchivable* Instantiate(BMessage* from)
	{
		return validate_instantiation(from, "Square") ? new Square(from) : nullptr;
	}
};

} // namespace

namespace geometry {

class Circle : public BArchivable
{
public:
	Circle() {}
	explicit Circle(BMessage* from) : BArchivable(from) {}
	static BArchivable* Instantiate(BMessage* from) { return new Circle(from); }
};

} // namespace geometry

B_REGISTER_ARCHIVABLE(Shape);
B_REGISTER_ARCHIVABLE(Square);
B_REGISTER_ARCHIVABLE(geometry::Circle);

namespace {

TEST(Archivable, ArchiveNamesTheMostDerivedClassOnce)
{
	Square square;
	const Shape& face = square;
	BMessage archive;
	ASSERT_EQ(face.Archive(&archive, true), B_OK);
	// A second face of the same object adds its fields but not the name again.
	ASSERT_EQ(static_cast<const BArchivable&>(square).Archive(&archive, true), B_OK);
	type_code type = 0;
	int32 count = 0;
	ASSERT_EQ(archive.GetInfo("class", &type, &count), B_OK);
	EXPECT_EQ(type, (type_code)B_STRING_TYPE);
	EXPECT_EQ(count, 1);
	EXPECT_STREQ(archive.GetString("class", ""), "Square");
	EXPECT_EQ(archive.GetInt32("shape::sides", 0), 4);

	BMessage circle;
	ASSERT_EQ(geometry::Circle().Archive(&circle), B_OK);
	EXPECT_STREQ(circle.GetString("class", ""), "geometry::Circle");
	EXPECT_EQ(geometry::Circle().Archive(nullptr), B_BAD_VALUE);
}

TEST(Archivable, InstantiatesByTheFirstRegisteredName)
{
	BMessage archive;
	ASSERT_EQ(Square().Archive(&archive, true), B_OK);
	std::unique_ptr<BArchivable> object(instantiate_object(&archive));
	Square* square = dynamic_cast<Square*>(object.get());
	ASSERT_NE(square, nullptr);
	EXPECT_EQ(square->fSides, 4);

	BMessage several;
	several.AddString("class", "NobodyRegisteredThis");
	several.AddString("class", "Shape");
	several.AddInt32("shape::sides", 7);
	// The unregistered first name is passed over and "Shape", the second, is used. The reset also
	// deletes the Square, so the pointer square must not be used from here on.
	object.reset(instantiate_object(&several));
	ASSERT_NE(dynamic_cast<Shape*>(object.get()), nullptr);
	EXPECT_EQ(dynamic_cast<Square*>(object.get()), nullptr);
	EXPECT_EQ(static_cast<Shape*>(object.get())->fSides, 7);

	BMessage unknown, none, wrongType;
	unknown.AddString("class", "NobodyRegisteredThis");
	none.AddInt32("shape::sides", 3);
	wrongType.AddInt32("class", 1);
	EXPECT_EQ(instantiate_object(&unknown), nullptr);
	EXPECT_EQ(instantiate_object(&none), nullptr);
	EXPECT_EQ(instantiate_object(&wrongType), nullptr);
	EXPECT_EQ(instantiate_object(nullptr), nullptr);

	EXPECT_EQ(find_instantiation_func("Square"), &Square::Instantiate);
	EXPECT_EQ(find_instantiation_func("geometry::Circle"), &geometry::Circle::Instantiate);
	EXPECT_EQ(find_instantiation_func(&several), &Shape::Instantiate);
	EXPECT_EQ(find_instantiation_func("NobodyRegisteredThis"), nullptr);
	// The cast picks the overload that takes a name, since a bare nullptr would fit the message
	// overload as well.
	EXPECT_EQ(find_instantiation_func((const char*)nullptr), nullptr);
}

TEST(Archivable, ValidationLooksForTheNameAmongTheClassNames)
{
	BMessage archive;
	archive.AddString("class", "KStatColumn");
	archive.AddString("class", "KColumn");
	// A match is exact but may be on either of the archive's names: the second one counts, a
	// different case does not.
	struct
	{
		const char* name;
		bool expected;
	} const table[] = {
	    {"KStatColumn", true},
	    {"KColumn", true},
	    {"KAttrColumn", false},
	    {"kcolumn", false},
	    {"", false},
	    {nullptr, false},
	};
	for (const auto& entry : table)
		EXPECT_EQ(validate_instantiation(&archive, entry.name), entry.expected)
		    << (entry.name ? entry.name : "(null)");
	EXPECT_FALSE(validate_instantiation(nullptr, "KColumn"));
	EXPECT_FALSE(validate_instantiation(&archive, "KColumn "));
}

BArchivable*
make_circle(BMessage* from)
{
	return new geometry::Circle(from);
}

TEST(Archivable, ARegistrationLastsAsLongAsItsObject)
{
	{
		BPrivate::ArchivableRegistration registration("ShortLived", &make_circle);
		EXPECT_EQ(find_instantiation_func("ShortLived"), &make_circle);
	}
	EXPECT_EQ(find_instantiation_func("ShortLived"), nullptr);
}

// The add-on registers "Shape" too, and "AddOnOnly". Each image finds its own "Shape" first;
// the add-on's names leave with it.
TEST(Archivable, EachImageFindsItsOwnClassesFirstAndUnloadingRemovesThem)
{
	BMessage shape, addOnOnly;
	shape.AddString("class", "Shape");
	addOnOnly.AddString("class", "AddOnOnly");
	EXPECT_EQ(find_instantiation_func("AddOnOnly"), nullptr);

	// Loading runs the add-on's static registrations; RTLD_LOCAL keeps its symbols from resolving
	// references in images loaded later.
	void* image = dlopen(KITS_ARCHIVABLE_TEST_ADDON, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(image, nullptr) << dlerror();
	auto instantiateThere = reinterpret_cast<BArchivable* (*)(BMessage*)>(
	    dlsym(image, "archivable_test_addon_instantiate"));
	ASSERT_NE(instantiateThere, nullptr);

	std::unique_ptr<BArchivable> here(instantiate_object(&shape));
	EXPECT_NE(dynamic_cast<Shape*>(here.get()), nullptr);

	BArchivable* there = instantiateThere(&shape);
	ASSERT_NE(there, nullptr);
	EXPECT_EQ(dynamic_cast<Shape*>(there), nullptr);
	BMessage archive;
	ASSERT_EQ(there->Archive(&archive, true), B_OK);
	EXPECT_STREQ(archive.GetString("class", ""), "AddOnShape");
	// The add-on holds this class's code, destructor included, so the object must go before
	// dlclose. The object in here may outlive the image, being a Shape of the executable.
	delete there;

	// A name only the add-on has is found from here too.
	BArchivable* fromOther = instantiate_object(&addOnOnly);
	EXPECT_NE(fromOther, nullptr);
	delete fromOther;

	ASSERT_EQ(dlclose(image), 0);
	EXPECT_EQ(find_instantiation_func("AddOnOnly"), nullptr);
	EXPECT_EQ(instantiate_object(&addOnOnly), nullptr);
	// Unloading took away only the add-on's entry for "Shape"; the executable's own entry under
	// that name stays.
	EXPECT_EQ(find_instantiation_func("Shape"), &Shape::Instantiate);
}

} // namespace
