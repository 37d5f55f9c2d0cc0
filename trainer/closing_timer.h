// A bound on how long the exit handlers may take. Closing the sound waits for
// the sound library's thread, which a stopped sound server can hold for ever,
// and the toolkit's own handler talks to the display; normally they take a
// few milliseconds. Main thread only.
#ifndef TONEWISE_TRAINER_CLOSING_TIMER_H_
#define TONEWISE_TRAINER_CLOSING_TIMER_H_

// From now on, the process ends with `status` within half a second, with or
// without its exit handlers. Arming it again starts the half second anew.
void arm_closing_timer(int status);

// Registers, once per process, an exit handler that stops the timer, so that
// the handlers registered before this call, which run after it, may take as
// long as they need (a sanitizer's leak check, say). Call it before the
// sound is opened, so that the keyer's handler stays within the bound.
void stop_closing_timer_at_exit();

// Ends the process through exit, which runs the exit handlers, within half a
// second and always with `status`.
[[noreturn]] void end_program(int status);

#endif  // TONEWISE_TRAINER_CLOSING_TIMER_H_
