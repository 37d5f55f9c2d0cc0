// The toolkit's floor for start-up time: an empty double-buffered window of
// the main window's size, shown with the command line as the program shows
// its own, so that the difference is what the program adds.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

Fl_Double_Window* Floor = nullptr;

int main(int argc, char** argv) {
  Floor = new Fl_Double_Window(640, 240);
  Floor->end();
  Floor->show(argc, argv);
  return Fl::run();
}
