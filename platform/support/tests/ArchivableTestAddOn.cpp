// An add-on image for the archiving tests: it registers a class under a name the test
// executable also registers, and one name only it has.
#include <app/Message.h>
#include <support/Archivable.h>

namespace {

class AddOnShape : public BArchivable
{
public:
	explicit AddOnShape(BMessage* from) : BArchivable(from) {}

	static BArchivable* Instantiate(BMessage* from) { return new AddOnShape(from); }
};

} // namespace

B_REGISTER_ARCHIVABLE_AS(AddOnShape, "Shape");
B_REGISTER_ARCHIVABLE_AS(AddOnShape, "AddOnOnly");

// Instantiates from inside this image, as the add-on's own code would.
extern "C" __attribute__((visibility("default"))) BArchivable*
archivable_test_addon_instantiate(BMessage* from)
{
	return instantiate_object(from);
}
