#include "app/session_bus.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// libdbus takes the address from the environment, then the user's bus
// socket in the runtime folder; with neither it autolaunches one through
// dbus-launch, where that is installed, for any caller: SDL2 connects when
// it starts its audio, and the toolkit on Wayland for the cursor theme.
bool session_bus_at_hand(const char* address, const char* runtime_dir) {
  if (address && *address) return true;
  if (!runtime_dir || !*runtime_dir) return false;
  struct stat bus;
  std::string path = std::string(runtime_dir) + "/bus";
  return stat(path.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) && bus.st_uid == getuid();
}

void keep_off_started_session_bus() {
  if (!session_bus_at_hand(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR")))
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
}
