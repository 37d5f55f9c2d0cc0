// The keyer: turns characters into keyed sine tone on the sound device and
// tells how long the line has been silent.
//
// All the functions are for the main thread only, and none of them calls the
// sound library: the keyer's own sound thread makes every such call, so a
// sound server that never answers holds that thread. The waits there are
// bounded: the first set_cw's and wait_cw's, and send_cw's for the audio
// thread to take a pattern. set_cw must succeed once before send_cw, idle_cw
// or check_cw is called; the device then stays open until the process exits,
// when a handler registered at open closes it, except while it is lost.
#ifndef TONEWISE_KEYER_KEYER_H_
#define TONEWISE_KEYER_KEYER_H_

// Sets the speed (words per minute), the tone (Hz) and the volume (0 to 1).
// The first call opens the sound device, or finds start_cw's opening under
// way, and waits up to 2 s for it: false if
// the opening failed, or if it still waits for the sound server (then
// cw_opening() is true and wait_cw waits on). Once the device is open it
// only leaves the request for the audio thread, which applies it during the
// next silent element, and returns true.
bool set_cw(double wpm, double tone, double volume);

// Begins what the first set_cw does and returns at once, so that the sound
// thread opens the device while start-up goes on; the first set_cw then
// waits for that opening as it would for its own. False if the opening could
// not begin (cw_error() says why). Call it at most once, before set_cw and
// after the program's last change to its environment, which the sound
// thread reads.
bool start_cw(double wpm, double tone, double volume);

// True while the opening that start_cw or the first set_cw began still waits
// for the sound server.
bool cw_opening();

// Waits up to `seconds` for that opening; true once the device is open.
bool wait_cw(double seconds);

// c > 0: waits, spinning, until the keyer can take a pattern, then queues the
// pattern of c (nothing sounds for a character without a code) and returns
// true. An audio thread that has made no callback for 150 ms has stopped:
// c then replaces the pattern that it has not taken.
// c == 0: starts an endless dit, one every two element times, dropping any
// queued pattern, and returns false. c < 0: queues -c only if nothing is
// queued now, otherwise returns false at once. Any c != 0 ends an endless dit.
bool send_cw(int c);

// Seconds of silence on the line: exactly 0.0 from the return of send_cw
// until the queued pattern, with the gap of three element times that closes
// it, has been played; growing one tone period at a time after that.
double idle_cw();

// Why the sound could not be opened, or was lost, for the message that
// accompanies a failed set_cw or a lost device. Never null.
const char* cw_error();

// What check_cw found.
enum class SoundState {
  kPlaying,   // the device plays, as at the last check
  kRestored,  // it had stopped under the program, and plays again
  kLost,      // it has stopped and is not open again yet
};

// Tells what became of the sound device since the last call; reads the
// device's state and waits for nothing. The sound thread watches the device
// ten times a second: it counts as lost when the sound library says it
// stopped or when its callback has not come for 5 s, and it is then closed
// and opened again with the same request, through the same driver and with
// the latest settings, at once and then at most twice a second. It is back
// once its callback has come at two watches in a row and the library says it
// plays. The keyer stays silent from the loss until the first send_cw after
// that, so a caller told kRestored can send its character again in the
// negative form: it plays once, whether it still waited or was cut by the
// loss. The silence is counted from then on. While the sound is lost,
// send_cw never waits (a new pattern replaces a waiting one) and idle_cw
// reads 0.0; cw_error() tells why. A loss that comes and goes between two
// calls is told as kRestored alone.
SoundState check_cw();

#endif  // TONEWISE_KEYER_KEYER_H_
