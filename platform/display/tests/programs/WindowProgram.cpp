// A program built as the suite's are (kits_add_program, with resources and an icon) that
// shows one window until it is closed, for the X11 identity tests.
#include <app/Application.h>
#include <interface/Window.h>

namespace {

class QuitWindow : public BWindow
{
public:
	QuitWindow() :
	    BWindow(BRect(50, 50, 249, 149), "identity window", B_TITLED_WINDOW, B_QUIT_ON_WINDOW_CLOSE)
	{
	}
};

} // namespace

int
main()
{
	BApplication app("application/x-vnd.Corvale-TestWindowProgram");
	(new QuitWindow())->Show();
	app.Run();
	return 0;
}

extern "C" void
process_refs(entry_ref, const BMessage*, void*)
{
}
