/* Times a program's start-up: from the fork that starts it to the MapNotify
 * of its first top-level window, or with -f to the first drawing into that
 * window once mapped (its first frame, as the X server's DAMAGE extension
 * reports it); then ends it with SIGTERM.
 *
 * Usage: map_timer [-f] [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]
 * Prints the time in seconds on standard output and exits 0; with -m it
 * waits that much longer and prints, on the same line, the program's
 * resident memory (VmRSS) and its peak (VmHWM) in KiB. Exits 1 when the
 * program ends or the timeout passes (default 20 s) before a window of its
 * own is mapped (and drawn), 2 on a usage error or when the display cannot
 * be opened.
 *
 * Top-level windows are created as children of the root window, which this
 * watches for them; a window manager may then put each in a frame of its
 * own, so each window's own map is followed too. The window manager acts
 * on a map request only after this has seen the window created, so the map
 * is not missed. Override-redirect windows (tooltips, menus) are not
 * counted, nor windows whose _NET_WM_PID names another process or none,
 * such as the window manager's frames. */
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
#include <X11/extensions/Xdamage.h>

#include "child_memory.h"

struct options {
  int frame;
  double timeout_s, settle_s;
  char** command;
};

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* True when the window says it belongs to pid. */
static int owned_by(Display* dpy, Window w, pid_t pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int owned = 0;
  Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != NULL && type == XA_CARDINAL && format == 32 && count == 1) {
    owned = *(unsigned long*)data == (unsigned long)pid;
  }
  if (data != NULL) XFree(data);
  return owned;
}

/* Ignores the errors of asking about a window that has gone. */
static int ignore_error(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e;
  return 0;
}

static void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
}

static int parse(int argc, char** argv, struct options* o) {
  int i = 1;
  o->frame = 0;
  o->timeout_s = 20.0;
  o->settle_s = -1.0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0' && argv[i][2] == '\0'; i++) {
    char flag = argv[i][1];
    if (flag == 'f') {
      o->frame = 1;
    } else if ((flag == 't' || flag == 'm') && i + 1 < argc) {
      double value = atof(argv[++i]);
      if (flag == 't') {
        o->timeout_s = value;
      } else {
        o->settle_s = value;
      }
    } else {
      return 0;
    }
  }
  o->command = argv + i;
  return i < argc && o->timeout_s > 0.0;
}

/* Follows one window that the child created at the top level. */
static void follow(Display* dpy, Window w, int frame) {
  XSelectInput(dpy, w, StructureNotifyMask);
  if (frame) XDamageCreate(dpy, w, XDamageReportRawRectangles);
}

/* Handles one event; returns the child's window once it is mapped, and in
 * frame mode once it is also drawn, or None. */
static Window take(Display* dpy, const XEvent* e, pid_t pid, int damage_event, Window* mapped) {
  Window root = DefaultRootWindow(dpy);
  if (e->type == CreateNotify) {
    if (e->xcreatewindow.parent == root && !e->xcreatewindow.override_redirect)
      follow(dpy, e->xcreatewindow.window, damage_event != 0);
  } else if (e->type == MapNotify) {
    if (*mapped == None && !e->xmap.override_redirect && owned_by(dpy, e->xmap.window, pid)) {
      *mapped = e->xmap.window;
      if (damage_event == 0) return *mapped;
    }
  } else if (damage_event != 0 && e->type == damage_event) {
    const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)e;
    if (*mapped != None && d->drawable == *mapped) return *mapped;
  }
  return None;
}

/* Waits for the child's window; returns its time, or -1 once the child
 * has ended or the timeout has passed. */
static double await_window(Display* dpy, pid_t pid, double start, const struct options* o,
                           int damage_event) {
  struct pollfd x = {ConnectionNumber(dpy), POLLIN, 0};
  Window mapped = None;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      double elapsed = now_s() - start;
      if (take(dpy, &e, pid, damage_event, &mapped) != None) return elapsed;
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "map_timer: the program ended before it %s a window\n",
              o->frame ? "drew" : "mapped");
      return -1.0;
    }
    if (now_s() - start > o->timeout_s) {
      fprintf(stderr, "map_timer: no window %s within %g s\n", o->frame ? "drawn" : "mapped",
              o->timeout_s);
      end_child(pid);
      return -1.0;
    }
    poll(&x, 1, 10);
  }
}

int main(int argc, char** argv) {
  struct options o;
  if (!parse(argc, argv, &o)) {
    fputs("usage: map_timer [-f] [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fputs("map_timer: cannot open the display\n", stderr);
    return 2;
  }
  int damage_event = 0, damage_error;
  if (o.frame) {
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
      fputs("map_timer: the display has no DAMAGE extension\n", stderr);
      return 2;
    }
    damage_event += XDamageNotify;
  }
  XSetErrorHandler(ignore_error);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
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
    execvp(o.command[0], o.command);
    perror("map_timer: exec");
    _exit(127);
  }
  double elapsed = await_window(dpy, pid, start, &o, damage_event);
  if (elapsed < 0.0) return 1;
  printf("%.6f", elapsed);
  int status = o.settle_s >= 0.0 ? print_child_memory(pid, o.settle_s) : 0;
  putchar('\n');
  end_child(pid);
  return status;
}
