// A quick question to the PulseAudio server (or PipeWire's pulse server)
// that a client in this environment would reach: does it answer, and has it
// a sink to play to? Asked before the sound library is let near the server,
// since the library waits for ever on a server that accepts and never
// answers, and crashes on one that has no sink.
#ifndef TONEWISE_KEYER_PULSE_PROBE_H_
#define TONEWISE_KEYER_PULSE_PROBE_H_

#include <chrono>
#include <string>

enum class PulseServer {
  kReady,   // it answered and has a default sink
  kAbsent,  // no server could be reached (none runs, or it refused)
  kSilent,  // one took the connection but did not answer in time, or is
            // there with its queue of connections full
  kNoSink,  // it answered, but has no sink
};

// Connects, asks for the server's information and disconnects, all within
// `within`; never waits longer. Fills *why with a sentence for the learner
// unless the answer is kReady. Any thread, one call at a time per thread; it
// shares nothing with other callers or with the sound library.
PulseServer probe_pulse_server(std::chrono::milliseconds within, std::string* why);

#endif  // TONEWISE_KEYER_PULSE_PROBE_H_
