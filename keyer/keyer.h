// The keyer: turns characters into keyed sine tone on the sound device and
// tells how long the line has been silent.
//
// All three functions are for the main thread only. set_cw must succeed once
// before send_cw or idle_cw is called; the device then stays open until the
// process exits, when handlers registered at open close it.
#ifndef TONEWISE_KEYER_KEYER_H_
#define TONEWISE_KEYER_KEYER_H_

// Sets the speed (words per minute), the tone (Hz) and the volume (0 to 1).
// The first call opens the sound device and returns false if that fails;
// once the device is open it only leaves the request for the audio thread,
// which applies it during the next silent element, and returns true.
bool set_cw(double wpm, double tone, double volume);

// c > 0: waits, spinning, until the keyer can take a pattern, then queues the
// pattern of c (nothing sounds for a character without a code) and returns
// true. c == 0: starts an endless dit, one every two element times, dropping
// any queued pattern, and returns false. c < 0: queues -c only if nothing is
// queued now, otherwise returns false at once. Any c != 0 ends an endless dit.
bool send_cw(int c);

// Seconds of silence on the line: exactly 0.0 from the return of send_cw
// until the queued pattern, with the gap of three element times that closes
// it, has been played; growing one tone period at a time after that.
double idle_cw();

// The sound library's own text for why the sound device could not be opened,
// for the message that accompanies a failed set_cw. Never null.
const char* cw_error();

#endif  // TONEWISE_KEYER_KEYER_H_
