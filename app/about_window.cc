#include "app/about_window.h"

#include <cstddef>

#include <FL/Enumerations.H>
#include <FL/Fl_Anim_GIF_Image.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_GIF_Image.H>
#include <FL/Fl_Return_Button.H>

#include "app/logos/logos.h"

Fl_Window* About = nullptr;

namespace {

// A picture held in the program, decoded once, on first use, and kept for
// the whole run.
struct Logo {
  const char* name;
  const unsigned char* data;
  std::size_t size;
  Fl_Anim_GIF_Image* image;
};

Logo fltk_logo = {"fltklogo.gif", fltk_logo_gif, fltk_logo_gif_size, nullptr};
Logo sdl_logo = {"sdl_button.gif", sdl_logo_gif, sdl_logo_gif_size, nullptr};

// The animate flag makes the toolkit keep the decoded frames for animation.
Fl_Anim_GIF_Image* image_of(Logo& logo) {
  Fl_GIF_Image::animate = true;
  if (logo.image == nullptr) {
    logo.image = new Fl_Anim_GIF_Image(logo.name, logo.data, logo.size, nullptr, 0);
  }
  return logo.image;
}

// The box keeps its own size; the picture is drawn centred in it and clipped.
void logo_box(int x, int y, int w, int h, Logo& logo) {
  Fl_Box* box = new Fl_Box(x, y, w, h);
  box->box(FL_EMBOSSED_BOX);
  Fl_Anim_GIF_Image* image = image_of(logo);
  box->image(image);
  // An image has a single canvas, so a second box for the same Logo would take it over from the
  // first.
  image->canvas(box, Fl_Anim_GIF_Image::DONT_RESIZE_CANVAS);
  box->align(Fl_Align(FL_ALIGN_CLIP));
}

// The box keeps the text pointer without copying it, so text must outlive the box, as string
// literals do.
Fl_Box* text_box(int x, int y, int w, int h, const char* text) {
  return new Fl_Box(x, y, w, h, text);
}

}  // namespace

void build_about_window() {
  // Titled, though borderless, for the desktop's lists of windows.
  About = new Fl_Window(480, 280, "About Tonewise");
  About->box(FL_ENGRAVED_BOX);
  Fl_Return_Button* ok = new Fl_Return_Button(210, 240, 60, 35, "OK");
  ok->labelfont(FL_HELVETICA_BOLD);
  ok->callback(close_about);
  logo_box(20, 131, 110, 89, fltk_logo);
  text_box(0, 60, 480, 25, "Copyright 2026 the Tonewise developers");
  text_box(0, 85, 480, 25, "Distributed under the MIT License");
  text_box(0, 110, 480, 25, "See https://tonewise.example.org/ for updates");
  text_box(150, 140, 180, 20, "Built with the");
  text_box(20, 220, 110, 25, "www.fltk.org");
  text_box(0, 10, 480, 25, "Tonewise " TONEWISE_VERSION)->labelfont(FL_HELVETICA_BOLD);
  text_box(0, 35, 480, 25, "After a 1936 study in the Journal of Applied Psychology");
  logo_box(335, 146, 128, 64, sdl_logo);
  text_box(150, 210, 180, 20, "Simple Directmedia Layer");
  text_box(335, 215, 128, 25, "www.libsdl.org");
  text_box(150, 190, 180, 20, "and the");
  text_box(150, 160, 180, 20, "Fast Light ToolKit");
  About->set_modal();
  About->clear_border();
  About->end();
}

void close_about(Fl_Widget* button, void*) { button->window()->hide(); }
