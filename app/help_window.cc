#include "app/help_window.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Group.H>

#include "app/help_page.h"

Fl_Double_Window* HelpWindow = nullptr;
Fl_Help_View* View = nullptr;
Fl_Button* smaller = nullptr;
Fl_Button* larger = nullptr;

namespace {

// Lays the page out when the window is first shown: laying it out measures
// every word in the page's fonts, which at start-up would load those fonts
// for a window that the learner may never open.
class HelpFrame : public Fl_Double_Window {
 public:
  using Fl_Double_Window::Fl_Double_Window;

  void show() override {
    if (View->value() == nullptr) View->value(help_page);
    Fl_Double_Window::show();
  }
};

Fl_Button* make_size_button(int x, const char* tip, Fl_Fontsize size, Fl_Callback* cb) {
  Fl_Button* button = new Fl_Button(x, 350, 30, 25, "F");
  button->tooltip(tip);
  button->labelfont(FL_HELVETICA_BOLD);
  button->labelsize(size);
  button->callback(cb);
  return button;
}

}  // namespace

void build_help_window() {
  HelpWindow = new HelpFrame(530, 385, "Help");
  View = new Fl_Help_View(10, 10, 510, 330);
  Fl_Group::current()->resizable(View);
  smaller = make_size_button(105, "Make help text smaller.", 10, shrink_help_text);
  larger = make_size_button(145, "Make help text larger.", 16, grow_help_text);
  Fl_Button* close = new Fl_Button(330, 350, 95, 25, "Close");
  close->tooltip("help");
  close->callback(close_help);
  HelpWindow->end();
}

// Setting the text size also lays the page out again.
void shrink_help_text(Fl_Widget*, void*) {
  View->textsize(View->textsize() - 2);
  if (View->textsize() <= 8) smaller->deactivate();
  larger->activate();
}

void grow_help_text(Fl_Widget*, void*) {
  View->textsize(View->textsize() + 2);
  // From 16 one press gives 18, which switches this button off.
  if (View->textsize() >= 18) larger->deactivate();
  smaller->activate();
}

void close_help(Fl_Widget*, void*) { HelpWindow->hide(); }
