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
  kBack,       // it plays for sure; the keyer stays silent until the next send_cw
  kFailed,     // the first opening failed, for good
};

// The state now. Any thread; it takes no lock and makes no system call.
DeviceState device_state();

// Whether the first opening has worked, whatever became of the device since.
// Any thread.
bool device_opened();

// Asks the sound thread, started here, to open the device. The main thread
// calls it once, from the first set_cw; false if no thread could be made, with
// the state left kClosed and cw_error() saying why.
bool begin_opening();

// Asks the sound thread to let the keyer play again after a return. send_cw
// calls it while the state is kBack, once it has dealt with the mailbox, so
// that the caller's decision on what to send again rests on a mailbox that
// no audio thread has touched since the loss. Main thread only.
void resume_after_return();

#endif  // TONEWISE_KEYER_SOUND_DEVICE_H_
