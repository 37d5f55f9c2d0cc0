// The toolkit's floors for start-up time and memory: a double-buffered
// window of the main window's size, shown with the command line as the
// program shows its own, so that the difference is what the program adds.
// Built three ways: empty; with FLOOR_TEXT, drawing one line of text; with
// FLOOR_SOUND too, after opening the sound as the keyer does.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#ifdef FLOOR_SOUND
#include <csignal>
#include <cstdio>
#include <cstring>

#include <SDL.h>

namespace {

void silence(void*, Uint8* stream, int len) { std::memset(stream, 0, len); }

// The keyer's device: 11025 samples per second, 16-bit mono, 512 a buffer.
bool open_sound() {
  SDL_AudioSpec request = {11025, AUDIO_S16LSB, 1, 0, 512, 0, 0, silence, nullptr};
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || SDL_OpenAudio(&request, nullptr) != 0) {
    std::fprintf(stderr, "floor_window: no sound: %s\n", SDL_GetError());
    return false;
  }
  SDL_PauseAudio(0);
  // The library turns SIGTERM into an event that nothing here reads; the
  // timers end the window with it, as the program ends on it.
  std::signal(SIGTERM, SIG_DFL);
  return true;
}

}  // namespace
#endif

Fl_Double_Window* Floor = nullptr;

int main(int argc, char** argv) {
#ifdef FLOOR_SOUND
  if (!open_sound()) return 1;
#endif
  Floor = new Fl_Double_Window(640, 240);
#ifdef FLOOR_TEXT
  new Fl_Box(0, 0, 640, 240, "Click the white box, below, to start.");
#endif
  Floor->end();
  Floor->show(argc, argv);
  return Fl::run();
}
