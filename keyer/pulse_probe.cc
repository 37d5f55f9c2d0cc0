#include "keyer/pulse_probe.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

namespace {

using Clock = std::chrono::steady_clock;

struct LoopDeleter {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
// Disconnecting comes before dropping the reference, and needs the loop still alive, so the loop
// must be declared before the context.
struct ContextDeleter {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// Runs the loop once, waiting for the server at most until the deadline;
// false once the deadline has passed or the loop cannot run.
bool run_once(pa_mainloop* loop, Clock::time_point deadline) {
  // Rounds down to whole microseconds, so a remainder under 1 µs counts as expired. Stopping at
  // zero or below also matters because a negative timeout would make the poll block without limit.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 &&
         pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

void note_default_sink(pa_context*, const pa_server_info* info, void* has_sink) {
  *static_cast<bool*>(has_sink) =
      info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0';
}

constexpr const char* kSilent = "the sound server does not answer";

// The local socket that a client here would reach the server at, as libpulse
// finds it when nothing else names one; "" where it is not a local socket.
std::string native_socket() {
  const char* named = std::getenv("PULSE_SERVER");
  if (named != nullptr && *named != '\0') {
    std::string path = named;
    if (path.rfind("unix:", 0) == 0) path.erase(0, 5);
    return path[0] == '/' && path.find(' ') == std::string::npos ? path : "";
  }
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"))
    return std::string(runtime) + "/native";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    return std::string(runtime) + "/pulse/native";
  return "";
}

// Whether a server listens at the local socket with its queue of connections
// full. A stopped server takes connections until then and refuses them after,
// which libpulse reports just as it reports a socket that nobody listens at.
bool queue_full(const std::string& path) {
  sockaddr_un address = {};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool full = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                    errno == EAGAIN;
  close(fd);
  return full;
}

// A connection that libpulse could not make: kSilent where a server is there
// but does not take it, kAbsent where none is.
PulseServer not_connected(pa_context* context, std::string* why) {
  if (queue_full(native_socket())) {
    *why = kSilent;
    return PulseServer::kSilent;
  }
  *why = pa_strerror(pa_context_errno(context));
  return PulseServer::kAbsent;
}

}  // namespace

PulseServer probe_pulse_server(std::chrono::milliseconds within, std::string* why) {
  const Clock::time_point deadline = Clock::now() + within;
  std::unique_ptr<pa_mainloop, LoopDeleter> loop(pa_mainloop_new());
  if (!loop) {
    *why = "the sound server could not be asked: out of memory";
    return PulseServer::kAbsent;
  }
  std::unique_ptr<pa_context, ContextDeleter> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Tonewise"));
  if (!context) {
    *why = "the sound server could not be asked: out of memory";
    return PulseServer::kAbsent;
  }
  // The same flags as the sound library's own connection, so that the
  // answer is the one it would get.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return not_connected(context.get(), why);
  }
  while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
      return not_connected(context.get(), why);
    }
    if (!run_once(loop.get(), deadline)) {
      *why = kSilent;
      return PulseServer::kSilent;
    }
  }
  bool has_sink = false;
  std::unique_ptr<pa_operation, OperationDeleter> asking(
      pa_context_get_server_info(context.get(), note_default_sink, &has_sink));
  while (asking && pa_operation_get_state(asking.get()) == PA_OPERATION_RUNNING) {
    if (!run_once(loop.get(), deadline)) {
      *why = kSilent;
      return PulseServer::kSilent;
    }
  }
  if (!asking || pa_operation_get_state(asking.get()) != PA_OPERATION_DONE) {
    *why = pa_strerror(pa_context_errno(context.get()));
    return PulseServer::kAbsent;
  }
  if (!has_sink) {
    *why = "the sound server has no sink to play to";
    return PulseServer::kNoSink;
  }
  return PulseServer::kReady;
}
