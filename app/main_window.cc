#include "app/main_window.h"

#include <cstdlib>

#include <FL/Enumerations.H>
#include <FL/filename.H>
#include <FL/platform.H>

#include "app/display_backend.h"
#include "app/knob.h"
#include "app/menu.h"
#include "app/toolkit_options.h"
#include "trainer/closing_timer.h"

Fl_Double_Window* Tonewise = nullptr;
Bargraph* Graph = nullptr;

namespace {

// The order in which characters are introduced, which is also the order of
// the bars from left to right.
const char kLetters[] = "Q7ZG098O1JPW.LRAM6B/XD=YCKN23?FU45VHSITE";

// An exit handler, registered after the keyer's, so that it runs before it,
// on every path that ends the process through exit: the toolkit's when the
// display is lost, and any other that does not arm the timer itself. It
// keeps the status.
void arm_closing_timer_at_exit(int status, void*) { arm_closing_timer(status); }

void build_graph() {
  Graph = new Bargraph(0, 25, 640, 185, kLetters);
  Graph->tooltip("Click the white box, below, to start.");
  Graph->box(FL_UP_BOX);
  Graph->when(FL_WHEN_RELEASE);
  Graph->color(FL_BACKGROUND_COLOR, FL_BACKGROUND_COLOR);
  Graph->labeltype(FL_NORMAL_LABEL);
  Graph->labelfont(FL_HELVETICA);
  Graph->labelsize(14);
  Graph->labelcolor(FL_FOREGROUND_COLOR);
  Graph->align(Fl_Align(FL_ALIGN_TOP_LEFT));
  Graph->disable("./=?");
  Graph->activate("Q7ZG");
  Graph->tesselate(2);
  Graph->end();
}

Codebox* build_code_box() {
  Codebox* box = new Codebox(0, 210, 640, 30);
  box->tooltip("Click here to begin; press Enter to rest");
  box->box(FL_DOWN_BOX);
  box->when(FL_WHEN_CHANGED);
  box->color(FL_BACKGROUND2_COLOR);
  box->selection_color(FL_SELECTION_COLOR);
  box->labeltype(FL_NORMAL_LABEL);
  box->textfont(FL_HELVETICA_BOLD);
  box->labelfont(FL_HELVETICA);
  box->labelsize(14);
  box->labelcolor(FL_FOREGROUND_COLOR);
  box->align(Fl_Align(FL_ALIGN_LEFT));
  return box;
}

}  // namespace

Codebox* build_main_window() {
  Tonewise = new Fl_Double_Window(640, 240);
  Tonewise->callback(exit_program);
  build_knobs();
  build_graph();
  Tonewise->resizable(Graph);
  Codebox* box = build_code_box();
  on_exit(arm_closing_timer_at_exit, nullptr);
  build_menu_bar();
  Tonewise->size_range(Tonewise->w() / 2, Tonewise->h(), 0, 0, 0, 0, 0);
  Tonewise->end();
  return box;
}

// The toolkit titles a window without a label by its class, so the title
// is set first to the class that the toolkit would have given; a -title
// option still wins over it.
void show_main_window(int argc, char** argv) {
  fl_open_display();
  if (on_wayland() && named_window_class() == nullptr) {
    Tonewise->label(fl_filename_name(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
    Tonewise->xclass(TONEWISE_APP_ID);
  }
  Tonewise->show(argc, argv);
}

void exit_program(Fl_Widget*, void*) { end_program(0); }
