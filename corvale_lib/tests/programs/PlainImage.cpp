// A shared object without a process_refs, for the add-on tests.
extern "C" int
plain_image_function()
{
	return 42;
}
