/*
 * Checks how the program decides whether a D-Bus session bus is at hand, and what it leaves in the
 * environment for libdbus when none is. The first test passes an address and a folder straight to
 * the decision function; the other two set the real environment variables, call
 * keep_off_started_session_bus and read the address back. Temporary folders stand in for the
 * runtime folder, and scoped variables put the environment back, so the outcome does not depend on
 * the session the tests run in.
 */
#include "app/session_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

namespace {

// A fresh folder standing in for the runtime folder, removed with its bus.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char name[] = "/tmp/tonewise-bus-test.XXXXXX";
    // mkdtemp fills in the X's in place; if it fails, path_ stays empty, which the table test
    // checks for.
    if (mkdtemp(name)) path_ = name;
  }
  ~RuntimeFolder() {
    // rmdir removes only an empty folder, so the bus entry goes first; where none was made, remove
    // just fails.
    std::remove(bus().c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string bus() const { return path_ + "/bus"; }

  // A listening socket where the session's bus would be.
  bool add_bus_socket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never copied over, so the path stays
    // terminated.
    std::strncpy(address.sun_path, bus().c_str(), sizeof(address.sun_path) - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    // The socket file that bind made outlives its descriptor, so the folder still holds a socket
    // after this.
    if (fd >= 0) close(fd);
    return bound;
  }
  bool add_bus_file() { return static_cast<bool>(std::ofstream(bus()) << "not a socket"); }

 private:
  std::string path_;
};

TEST(SessionBusTest, ABusIsAtHandOnlyThroughAnAddressOrTheUsersOwnSocket) {
  enum class Bus { kNone, kSocket, kFile };
  struct Case {
    const char* what;
    const char* address;
    bool runtime_folder;
    Bus bus;
    bool at_hand;
  };
  const Case cases[] = {
      {"a desktop session's address", "unix:path=/run/user/1000/bus", false, Bus::kNone, true},
      {"an address over TCP", "tcp:host=localhost,port=1234", true, Bus::kNone, true},
      {"no address, no runtime folder", nullptr, false, Bus::kNone, false},
      {"an empty address counts as none", "", true, Bus::kNone, false},
      {"no address, a runtime folder without a bus", nullptr, true, Bus::kNone, false},
      {"no address, the bus socket in the runtime folder", nullptr, true, Bus::kSocket, true},
      {"an empty address, the bus socket", "", true, Bus::kSocket, true},
      {"no address, a plain file named bus", nullptr, true, Bus::kFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that one case's socket or file cannot decide the next.
    RuntimeFolder folder;
    ASSERT_FALSE(folder.path().empty()) << "no temporary folder";
    if (c.bus == Bus::kSocket) {
      ASSERT_TRUE(folder.add_bus_socket()) << "cannot bind " << folder.bus();
    } else if (c.bus == Bus::kFile) {
      ASSERT_TRUE(folder.add_bus_file()) << "cannot write " << folder.bus();
    }
    EXPECT_EQ(session_bus_at_hand(c.address, c.runtime_folder ? folder.path().c_str() : nullptr),
              c.at_hand);
  }
}

// Sets or removes one environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // Copied, because changing the variable may invalidate the pointer from getenv; had_ tells a
      // variable that was unset from one that was empty.
      old_ = old;
      had_ = true;
    }
    set(name, value);
  }
  ~ScopedVariable() { set(name_, had_ ? old_.c_str() : nullptr); }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(SessionBusTest, OutsideASessionTheBusLibraryIsLeftNoBusToStart) {
  RuntimeFolder folder;
  // Declared after the folder, so the variable is restored before the folder is removed.
  ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path().c_str());
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  keep_off_started_session_bus();
  const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_STREQ(set, kNoSessionBus);
  // libdbus refuses the address itself, before it could start a bus.
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  EXPECT_EQ(bus, nullptr) << "libdbus connected to a session bus at " << set;
  EXPECT_STREQ(error.name, DBUS_ERROR_BAD_ADDRESS) << error.message;
  if (bus) {
    // A private connection must be closed by its owner before the last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
  }
  dbus_error_free(&error);
}

TEST(SessionBusTest, ASessionsOwnBusIsKept) {
  RuntimeFolder folder;
  ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path().c_str());
  {
    // The folder has no bus yet, so only the address can account for the variable being kept.
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    keep_off_started_session_bus();
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  }
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ASSERT_TRUE(folder.add_bus_socket()) << "cannot bind " << folder.bus();
  keep_off_started_session_bus();
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "the runtime folder's bus, which libdbus finds itself, was hidden";
}

}  // namespace
