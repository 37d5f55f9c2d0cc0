/* Times a program's start-up: from the fork that starts it to the MapNotify
 * of its first top-level window, then ends it with SIGTERM.
 *
 * Usage: map_timer [-t SECONDS] PROGRAM [ARGUMENT...]
 * Prints the time in seconds on standard output and exits 0; exits 1 when
 * the program ends or the timeout passes (default 20 s) before a window of
 * its own is mapped, 2 on a usage error or when the display cannot be opened.
 *
 * Meant for a display without a window manager: top-level windows are then
 * children of the root window, and their maps reach a client that selects
 * SubstructureNotify on the root. Override-redirect windows (tooltips,
 * menus) are not counted, nor windows whose _NET_WM_PID names another
 * process. */
#define _POSIX_C_SOURCE 200809L

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* True unless the window says it belongs to a process other than pid. A
 * window that is already gone, or has no _NET_WM_PID, counts as the child's:
 * on an empty display nothing else maps windows. */
static int owned_by(Display* dpy, Window w, pid_t pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int owned = 1;
  Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != NULL && type == XA_CARDINAL && format == 32 && count == 1) {
    owned = *(unsigned long*)data == (unsigned long)pid;
  }
  if (data != NULL) XFree(data);
  return owned;
}

/* Ignores the errors of reading a property from a window that has gone. */
static int ignore_error(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e;
  return 0;
}

static void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
}

int main(int argc, char** argv) {
  double timeout_s = 20.0;
  int first = 1;
  if (argc > 2 && argv[1][0] == '-' && argv[1][1] == 't' && argv[1][2] == '\0') {
    timeout_s = atof(argv[2]);
    first = 3;
  }
  if (first >= argc || timeout_s <= 0.0) {
    fputs("usage: map_timer [-t SECONDS] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fputs("map_timer: cannot open the display\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_error);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  /* The selection must be in force at the server before the child can map. */
  XSync(dpy, True);

  double start = now_s();
  pid_t pid = fork();
  if (pid < 0) {
    perror("map_timer: fork");
    return 2;
  }
  if (pid == 0) {
    close(ConnectionNumber(dpy));
    execvp(argv[first], argv + first);
    perror("map_timer: exec");
    _exit(127);
  }

  struct pollfd x = {ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != MapNotify || e.xmap.event != root || e.xmap.override_redirect) continue;
      double elapsed = now_s() - start;
      if (!owned_by(dpy, e.xmap.window, pid)) continue;
      printf("%.6f\n", elapsed);
      end_child(pid);
      return 0;
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fputs("map_timer: the program ended before it mapped a window\n", stderr);
      return 1;
    }
    if (now_s() - start > timeout_s) {
      fprintf(stderr, "map_timer: no window mapped within %g s\n", timeout_s);
      end_child(pid);
      return 1;
    }
    poll(&x, 1, 10);
  }
}
