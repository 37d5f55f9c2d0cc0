/* Preloaded into a Wayland client by frame_timer: notes the moment the
 * client sends the first commit of its top-level surface with a buffer
 * attached, which is its first frame. Only then may the compositor show the
 * window, and unlike a compositor's repaint it does not depend on how the
 * compositor paces its outputs.
 *
 * It reads the requests that the client writes to its Wayland socket, so it
 * works the same for any toolkit and any build of libwayland-client, which
 * writes them with sendmsg(). It follows the ids of the objects that lead to
 * the top-level surface: the registries, the wl_compositor and xdg_wm_base
 * that they bind, the surfaces they make, the xdg_surface of each and the
 * one given a toplevel role, from the start of each connection: a client
 * may connect, close the connection and connect again. When that surface's
 * commit follows an attach of a buffer, it writes the CLOCK_MONOTONIC time
 * in seconds, once, to the file descriptor named by TONEWISE_FIRST_COMMIT_FD.
 */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum kind { OTHER, REGISTRY, COMPOSITOR, WM_BASE, SURFACE, XDG_SURFACE };

/* Client-made ids start at 1 and stay small; objects beyond this many are
 * not followed. */
#define MAX_ID 4096

/* Opcodes of the requests followed, from wayland.xml and xdg-shell.xml. */
enum {
  DISPLAY_GET_REGISTRY = 1,
  REGISTRY_BIND = 0,
  COMPOSITOR_CREATE_SURFACE = 0,
  WM_BASE_GET_XDG_SURFACE = 2,
  XDG_SURFACE_GET_TOPLEVEL = 1,
  SURFACE_ATTACH = 1,
  SURFACE_COMMIT = 6,
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int wayland_fd = -1; /* the connection followed, once found */
static unsigned char kinds[MAX_ID];
static uint32_t surface_of[MAX_ID]; /* an xdg_surface's wl_surface */
static uint32_t toplevel_surface;
static int buffer_attached;
static int reported;
/* The bytes of a message that one sendmsg() left unfinished. */
static unsigned char pending[65536];
static size_t pending_len;

static ssize_t (*real_sendmsg)(int, const struct msghdr*, int);
static int (*real_close)(int);

static uint32_t word(const unsigned char* p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

static void set_kind(uint32_t id, enum kind k) {
  if (id > 0 && id < MAX_ID) kinds[id] = (unsigned char)k;
}

static enum kind kind_of(uint32_t id) {
  return id > 0 && id < MAX_ID ? (enum kind)kinds[id] : OTHER;
}

static void report(void) {
  const char* fd = getenv("TONEWISE_FIRST_COMMIT_FD");
  struct timespec t;
  char line[64];
  clock_gettime(CLOCK_MONOTONIC, &t);
  int n = snprintf(line, sizeof line, "%lld.%09ld\n", (long long)t.tv_sec, t.tv_nsec);
  if (fd != NULL && write(atoi(fd), line, (size_t)n) != n) perror("first_commit: write");
  reported = 1;
}

/* wl_registry.bind(name, interface, version, new_id): the interface is a
 * string of its length (with the NUL) and bytes padded to 4. */
static void registry_bind(const unsigned char* args, size_t size) {
  if (size < 8) return;
  uint32_t length = word(args + 4);
  size_t padded = (length + 3u) & ~3u;
  if (size < 8 + padded + 8) return;
  const char* name = (const char*)args + 8;
  uint32_t id = word(args + 8 + padded + 4);
  if (length == sizeof "wl_compositor" && memcmp(name, "wl_compositor", length) == 0) {
    set_kind(id, COMPOSITOR);
  } else if (length == sizeof "xdg_wm_base" && memcmp(name, "xdg_wm_base", length) == 0) {
    set_kind(id, WM_BASE);
  }
}

static void request(uint32_t object, uint32_t opcode, const unsigned char* args, size_t size) {
  enum kind k = object == 1 ? OTHER : kind_of(object);
  if (object == 1 && opcode == DISPLAY_GET_REGISTRY && size >= 4) {
    set_kind(word(args), REGISTRY);
  } else if (k == REGISTRY && opcode == REGISTRY_BIND) {
    registry_bind(args, size);
  } else if (k == COMPOSITOR && opcode == COMPOSITOR_CREATE_SURFACE && size >= 4) {
    set_kind(word(args), SURFACE);
  } else if (k == WM_BASE && opcode == WM_BASE_GET_XDG_SURFACE && size >= 8) {
    uint32_t id = word(args);
    set_kind(id, XDG_SURFACE);
    if (id < MAX_ID) surface_of[id] = word(args + 4);
  } else if (k == XDG_SURFACE && opcode == XDG_SURFACE_GET_TOPLEVEL && toplevel_surface == 0) {
    toplevel_surface = surface_of[object];
  } else if (k == SURFACE && object == toplevel_surface) {
    if (opcode == SURFACE_ATTACH && size >= 4) buffer_attached = word(args) != 0;
    if (opcode == SURFACE_COMMIT && buffer_attached) report();
  }
}

/* Each message is its object id, then its size (header included) in the
 * high 16 bits and its opcode in the low 16, then its arguments. */
static void take(const unsigned char* data, size_t len) {
  while (len > 0 && !reported) {
    size_t room = sizeof pending - pending_len;
    size_t n = len < room ? len : room;
    memcpy(pending + pending_len, data, n);
    pending_len += n;
    data += n;
    len -= n;
    size_t at = 0;
    while (pending_len - at >= 8) {
      uint32_t size = word(pending + at + 4) >> 16;
      if (size < 8) { /* not a Wayland stream after all */
        reported = 1;
        return;
      }
      if (pending_len - at < size) break;
      request(word(pending + at), word(pending + at + 4) & 0xffff, pending + at + 8, size - 8);
      at += size;
    }
    memmove(pending, pending + at, pending_len - at);
    pending_len -= at;
  }
}

/* The client's Wayland connection is the Unix socket whose peer is named
 * after WAYLAND_DISPLAY (a path, or a name in XDG_RUNTIME_DIR). */
static int is_wayland(int fd) {
  struct sockaddr_un peer;
  socklen_t size = sizeof peer;
  const char* display = getenv("WAYLAND_DISPLAY");
  if (display == NULL) display = "wayland-0";
  memset(&peer, 0, sizeof peer);
  if (getpeername(fd, (struct sockaddr*)&peer, &size) != 0 || peer.sun_family != AF_UNIX) return 0;
  const char* slash = strrchr(display, '/');
  const char* base = slash != NULL ? slash + 1 : display;
  const char* peer_base = strrchr(peer.sun_path, '/');
  peer_base = peer_base != NULL ? peer_base + 1 : peer.sun_path;
  return strcmp(peer_base, base) == 0;
}

/* Follows a new connection from its start: a client may connect, close the
 * connection (to look at the compositor's globals, say) and connect again,
 * and the new one need not get the old one's file descriptor. */
static void follow_connection(int fd) {
  wayland_fd = fd;
  memset(kinds, 0, sizeof kinds);
  memset(surface_of, 0, sizeof surface_of);
  toplevel_surface = 0;
  buffer_attached = 0;
  pending_len = 0;
}

/* A closed connection's file descriptor may come back as another socket,
 * the sound server's or the session bus's, whose bytes are no requests. */
int close(int fd) {
  if (real_close == NULL) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  pthread_mutex_lock(&lock);
  if (fd == wayland_fd) wayland_fd = -1;
  pthread_mutex_unlock(&lock);
  return real_close(fd);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  if (real_sendmsg == NULL)
    real_sendmsg = (ssize_t(*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, "sendmsg");
  ssize_t sent = real_sendmsg(fd, message, flags);
  if (sent <= 0) return sent;
  pthread_mutex_lock(&lock);
  if (fd != wayland_fd && !reported && is_wayland(fd)) follow_connection(fd);
  if (fd == wayland_fd && !reported) {
    size_t left = (size_t)sent;
    for (size_t i = 0; i < message->msg_iovlen && left > 0; i++) {
      size_t n = message->msg_iov[i].iov_len < left ? message->msg_iov[i].iov_len : left;
      take(message->msg_iov[i].iov_base, n);
      left -= n;
    }
  }
  pthread_mutex_unlock(&lock);
  return sent;
}
