// The desktop's session bus (D-Bus), which the sound library and the
// toolkit look for on their own, although Tonewise needs nothing from it.
#ifndef TONEWISE_APP_SESSION_BUS_H_
#define TONEWISE_APP_SESSION_BUS_H_

// An address of no transport the bus library knows: connecting to it fails
// at once, where having no address at all makes the library start a bus.
inline constexpr char kNoSessionBus[] = "disabled:";

// True when the bus library finds a session bus without starting one: an
// address is set, or the runtime folder holds the user's own bus socket.
// Either argument may be null, as getenv gives it.
bool session_bus_at_hand(const char* address, const char* runtime_dir);

// Outside a session with a bus, sets DBUS_SESSION_BUS_ADDRESS to
// kNoSessionBus, so that nothing in the process starts a bus of its own
// (dbus-launch, which outlives the program and writes into the home).
// Call first in main, before any thread or library starts.
void keep_off_started_session_bus();

#endif  // TONEWISE_APP_SESSION_BUS_H_
