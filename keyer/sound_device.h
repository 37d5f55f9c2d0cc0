// The sound device's life as the keyer's own calls see it: one state, read by
// any thread and changed only by the keyer's sound thread, but for the one
// request of the main thread that begins it all (sound_device.cc).
#ifndef TONEWISE_KEYER_SOUND_DEVICE_H_
#define TONEWISE_KEYER_SOUND_DEVICE_H_

enum class DeviceState {
  kClosed,     // nothing asked for yet
  kOpening,    // the first opening is under way
  kPlaying,    // open, and the audio thread runs the keyer
  kLost,       // it stopped under the program and is not open again yet
  kReturning,  // open again, but the keyer stays silent until it plays for sure
  kFailed,     // the first opening failed, for good
};

// The state now. Any thread; it takes no lock and makes no system call.
DeviceState device_state();

// Asks the sound thread, started here, to open the device. The main thread
// calls it once, from the first set_cw; false if no thread could be made, with
// the state left kClosed and cw_error() saying why.
bool begin_opening();

#endif  // TONEWISE_KEYER_SOUND_DEVICE_H_
