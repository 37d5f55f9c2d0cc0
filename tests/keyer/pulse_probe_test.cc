// The question to the sound server, against stand-ins for a server's socket:
// one that is no longer listened at, and one whose server never answers, with
// room in its queue of connections or with the queue full, as a stopped
// server leaves it once clients have tried it for a while.
#include "keyer/pulse_probe.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A socket file in a folder of the test's own, listened at by nobody until
// Listen, and never accepted from.
class SilentSocket {
 public:
  SilentSocket() {
    std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                         "/pulse_probe_test.XXXXXX";
    folder_ = mkdtemp(folder.data()) != nullptr ? folder : "";
    path_ = folder_ + "/native";
    address_.sun_family = AF_UNIX;
    path_.copy(address_.sun_path, sizeof address_.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0;
  }

  ~SilentSocket() {
    for (int fd : clients_) close(fd);
    if (listener_ >= 0) close(listener_);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }

  bool Listen() { return listen(listener_, 1) == 0; }

  // Connects until the queue refuses more; false if it never does.
  bool FillQueue() {
    for (int tries = 0; tries < 64; ++tries) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0) {
        const bool full = errno == EAGAIN;
        close(fd);
        return full;
      }
      clients_.push_back(fd);
    }
    return false;
  }

  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  sockaddr_un address_ = {};
  int listener_ = -1;
  bool bound_ = false;
  std::vector<int> clients_;
};

TEST(PulseProbeTest, AServerThatTakesNoMoreConnectionsIsSilentNotAbsent) {
  struct Case {
    const char* what;
    bool listening;
    bool queue_full;
    PulseServer answer;
    const char* why;  // nullptr: libpulse's own words
  };
  const Case cases[] = {
      {"nobody listens at the socket", false, false, PulseServer::kAbsent, nullptr},
      {"a server that never answers", true, false, PulseServer::kSilent,
       "the sound server does not answer"},
      {"a stopped server with its queue full", true, true, PulseServer::kSilent,
       "the sound server does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentSocket server;
    ASSERT_TRUE(server.bound()) << "no socket for the stand-in server at " << server.path();
    if (c.listening) {
      ASSERT_TRUE(server.Listen());
    }
    if (c.queue_full) {
      ASSERT_TRUE(server.FillQueue()) << "the queue never filled";
    }
    setenv("PULSE_SERVER", ("unix:" + server.path()).c_str(), 1);
    std::string why;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_pulse_server(std::chrono::milliseconds(300), &why), c.answer) << why;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1))
        << "the probe waited past its time";
    if (c.why != nullptr) {
      EXPECT_EQ(why, c.why);
    }
    EXPECT_FALSE(why.empty()) << "no reason for the learner";
    unsetenv("PULSE_SERVER");
  }
}

}  // namespace
