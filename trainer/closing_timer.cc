#include "trainer/closing_timer.h"

#include <csignal>
#include <cstdlib>

#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr suseconds_t kClosingMicroseconds = 500000;

// The status that the process is ending with: written by arm_closing_timer,
// read by give_up_closing.
volatile sig_atomic_t closing_status = 0;

// Runs on the timer's signal, so it may only end the process by the route
// that is safe there; the handlers still running are skipped with it.
void give_up_closing(int) { _exit(closing_status); }

void set_closing_timer(suseconds_t microseconds) {
  itimerval timer = {};
  timer.it_value.tv_usec = microseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void arm_closing_timer(int status) {
  closing_status = status;
  std::signal(SIGALRM, give_up_closing);
  set_closing_timer(kClosingMicroseconds);
}

void stop_closing_timer_at_exit() {
  static const bool registered = std::atexit([] { set_closing_timer(0); }) == 0;
  (void)registered;
}

void end_program(int status) {
  arm_closing_timer(status);
  std::exit(status);
}
