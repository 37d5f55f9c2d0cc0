// Keys a text through the keyer at a given speed and a 1000 Hz tone, then
// returns once the line has been silent for half a second, so that a
// recording of the sound device holds all of it. A space adds the four
// silent element times that make a word gap after a character.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "keyer/keyer.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  double wpm = argc == 3 ? std::strtod(argv[1], &end) : 0.0;
  if (argc != 3 || *end != '\0' || wpm < 10.0 || wpm > 30.0) {
    std::fputs("usage: text_keyer WPM TEXT   (WPM from 10 to 30)\n", stderr);
    return 2;
  }
  if (!set_cw(wpm, 1000.0, 1.0)) {
    std::fputs("text_keyer: the sound device could not be opened\n", stderr);
    return 1;
  }
  for (const char* p = argv[2]; *p != '\0'; ++p) send_cw(static_cast<unsigned char>(*p));
  // idle_cw stays at 0.0 until the last pattern and its closing gap are out.
  while (idle_cw() < 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;  // the exit handlers that opening registered close the device
}
