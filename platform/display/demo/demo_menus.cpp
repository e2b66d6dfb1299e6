// The demo window's menu bar: plain items with shortcuts, a submenu, marks, a disabled item and a
// radio group. The window's views move down to make room for the bar.
#include <app/Application.h>
#include <app/Message.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>

void
add_demo_menus(BWindow* window)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, window->Bounds().right, 10), "menu_bar");
	// A BRect's height is one less than the pixel rows it covers, hence the + 1.
	float height = bar->Bounds().Height() + 1;
	// The bar is not yet a child of the window here, so the loop moves the other views and leaves
	// the bar at the top.
	for (int32 i = 0; i < window->CountChildren(); i++)
		window->ChildAt(i)->MoveBy(0, height);
	window->ResizeBy(0, height);

	BMenu* file = new BMenu("File");
	file->AddItem(new BMenuItem("New window", new BMessage('newW'), 'N'));
	file->AddItem(new BMenuItem("Open\xe2\x80\xa6", new BMessage('open'), 'O'));
	BMenu* recent = new BMenu("Open recent");
	recent->AddItem(new BMenuItem("holiday-photos", new BMessage('rcnt')));
	recent->AddItem(new BMenuItem("invoices 2026", new BMessage('rcnt')));
	file->AddItem(recent);
	// The Command key is implied for shortcuts, so this one is Shift + Command + S.
	file->AddItem(new BMenuItem("Save as\xe2\x80\xa6", new BMessage('save'), 'S', B_SHIFT_KEY));
	file->AddSeparatorItem();
	BMenuItem* quit = new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q');
	// Menu items send to the window of their menu by default. The application is named here so
	// that the item quits the whole program.
	quit->SetTarget(be_app);
	file->AddItem(quit);
	bar->AddItem(file);

	BMenu* edit = new BMenu("Edit");
	edit->AddItem(new BMenuItem("Cut", new BMessage('cut '), 'X'));
	edit->AddItem(new BMenuItem("Copy", new BMessage('copy'), 'C'));
	BMenuItem* paste = new BMenuItem("Paste", new BMessage('past'), 'V');
	paste->SetEnabled(false);
	edit->AddItem(paste);
	edit->AddSeparatorItem();
	BMenuItem* wrap = new BMenuItem("Wrap lines", new BMessage('wrap'));
	wrap->SetMarked(true);
	edit->AddItem(wrap);
	bar->AddItem(edit);

	BMenu* view = new BMenu("View");
	// In radio mode, marking one item takes the mark from the others. Items count from 0, so
	// ItemAt(1) below marks List, and it needs the items to be added first.
	view->SetRadioMode(true);
	view->AddItem(new BMenuItem("Icons", new BMessage('icon'), '1'));
	view->AddItem(new BMenuItem("List", new BMessage('list'), '2'));
	view->AddItem(new BMenuItem("Columns", new BMessage('colm'), '3'));
	view->ItemAt(1)->SetMarked(true);
	bar->AddItem(view);

	// The window now owns the bar, and through it the menus and items.
	window->AddChild(bar);
}
