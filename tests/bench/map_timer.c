/* Times a program's start-up: from the fork that starts it to the MapNotify
 * of its first top-level window, or with -f to the first drawing into that
 * window once mapped (its first frame, as the X server's DAMAGE extension
 * reports it); then ends it with SIGTERM.
 *
 * Usage: map_timer [-f | -F] [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]
 * Prints the time in seconds on standard output and exits 0; -F times the
 * first frame as -f does and prints the MapNotify's time before it. With -m it
 * waits that much longer and prints, on the same line, the program's
 * resident memory (VmRSS) and its peak (VmHWM) in KiB. Exits 1 when the
 * program ends or the timeout passes (default 20 s) before a window of its
 * own is mapped (and drawn), 2 on a usage error or when the display cannot
 * be opened, 3 when a window manager mapped the window before this could
 * follow it (on a busy machine): that run measured nothing, run it again.
 *
 * Top-level windows are created as children of the root window, which this
 * watches from before the fork, so that their maps and the drawing in them
 * are seen from the start; the drawing, as the root window hears of it, is
 * counted where it falls inside the program's window. A window manager
 * puts each window in a frame of its own, where its map is seen only by
 * following the window itself; a compositing server (Xwayland) keeps each
 * window's drawing to itself, seen only by following its damage. Both start
 * when the window's creation is heard of, before the window manager can
 * map it, unless the machine is busy (exit status 3). A window whose
 * background is None, as a double-buffered toolkit window's is, is not
 * painted by the server when mapped, so the first drawing there is the
 * program's. Override-redirect windows (tooltips, menus) are not counted,
 * nor windows whose _NET_WM_PID names another process or none, such as the
 * window manager's frames. */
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
  int frame, both;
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
  o->both = 0;
  o->timeout_s = 20.0;
  o->settle_s = -1.0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0' && argv[i][2] == '\0'; i++) {
    char flag = argv[i][1];
    if (flag == 'f' || flag == 'F') {
      o->frame = 1;
      o->both = flag == 'F';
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

/* What is known of the child's windows. */
struct watch {
  Display* dpy;
  pid_t pid;
  int damage_event; /* 0 unless the first drawing is awaited */
  Window mapped;
  double mapped_s; /* the MapNotify's time, once mapped */
};

/* True once a window manager has put the window in a frame and mapped it. */
static int framed_and_mapped(Display* dpy, Window w) {
  Window root, parent, *children = NULL;
  unsigned int count;
  XWindowAttributes a;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
  if (children != NULL) XFree(children);
  return parent != root && XGetWindowAttributes(dpy, w, &a) && a.map_state != IsUnmapped;
}

/* True when a rectangle of the root window overlaps the window. */
static int falls_in(Display* dpy, Window w, const XRectangle* area) {
  Window child;
  int x, y;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) ||
      !XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
    return 0;
  return area->x < x + a.width && x < area->x + area->width && area->y < y + a.height &&
         y < area->y + area->height;
}

/* Starts following a new top-level window; returns 0, or -1 when a window
 * manager has mapped it already. */
static int follow(struct watch* w, Window window) {
  XSelectInput(w->dpy, window, StructureNotifyMask);
  if (w->damage_event != 0) XDamageCreate(w->dpy, window, XDamageReportRawRectangles);
  return framed_and_mapped(w->dpy, window) && owned_by(w->dpy, window, w->pid) ? -1 : 0;
}

/* Handles one event; returns 1 once the child's window is mapped, and in
 * frame mode once it is also drawn, -1 when it cannot be followed, else 0. */
static int take(struct watch* w, const XEvent* e) {
  Window root = DefaultRootWindow(w->dpy);
  if (e->type == CreateNotify) {
    if (e->xcreatewindow.parent != root || e->xcreatewindow.override_redirect) return 0;
    return follow(w, e->xcreatewindow.window);
  }
  if (e->type == MapNotify) {
    if (w->mapped != None || e->xmap.override_redirect || !owned_by(w->dpy, e->xmap.window, w->pid))
      return 0;
    w->mapped = e->xmap.window;
    return w->damage_event == 0;
  }
  if (w->damage_event == 0 || e->type != w->damage_event || w->mapped == None) return 0;
  const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)e;
  return d->drawable == w->mapped || (d->drawable == root && falls_in(w->dpy, w->mapped, &d->area));
}

/* Waits for the child's window; returns its time, or -1 once the child
 * has ended or the timeout has passed, -3 when the window could not be
 * followed. */
static double await_window(struct watch* w, double start, const struct options* o) {
  struct pollfd x = {ConnectionNumber(w->dpy), POLLIN, 0};
  for (;;) {
    while (XPending(w->dpy) > 0) {
      XEvent e;
      XNextEvent(w->dpy, &e);
      double elapsed = now_s() - start;
      int state = take(w, &e);
      if (w->mapped != None && w->mapped_s < 0.0) w->mapped_s = elapsed;
      if (state > 0) return elapsed;
      if (state < 0) {
        fputs("map_timer: a window manager mapped the window before it could be followed\n",
              stderr);
        end_child(w->pid);
        return -3.0;
      }
    }
    if (waitpid(w->pid, NULL, WNOHANG) == w->pid) {
      fprintf(stderr, "map_timer: the program ended before it %s a window\n",
              o->frame ? "drew" : "mapped");
      return -1.0;
    }
    if (now_s() - start > o->timeout_s) {
      fprintf(stderr, "map_timer: no window %s within %g s\n", o->frame ? "drawn" : "mapped",
              o->timeout_s);
      end_child(w->pid);
      return -1.0;
    }
    poll(&x, 1, 10);
  }
}

int main(int argc, char** argv) {
  struct options o;
  if (!parse(argc, argv, &o)) {
    fputs("usage: map_timer [-f | -F] [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fputs("map_timer: cannot open the display\n", stderr);
    return 2;
  }
  struct watch w = {dpy, 0, 0, None, -1.0};
  int damage_error;
  if (o.frame) {
    if (!XDamageQueryExtension(dpy, &w.damage_event, &damage_error)) {
      fputs("map_timer: the display has no DAMAGE extension\n", stderr);
      return 2;
    }
    w.damage_event += XDamageNotify;
  }
  XSetErrorHandler(ignore_error);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  if (o.frame) XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportRawRectangles);
  /* The selection must be in force at the server before the child can map;
   * what was drawn before then is not the child's. */
  XSync(dpy, True);

  double start = now_s();
  w.pid = fork();
  if (w.pid < 0) {
    perror("map_timer: fork");
    return 2;
  }
  if (w.pid == 0) {
    close(ConnectionNumber(dpy));
    execvp(o.command[0], o.command);
    perror("map_timer: exec");
    _exit(127);
  }
  double elapsed = await_window(&w, start, &o);
  if (elapsed < 0.0) return elapsed == -3.0 ? 3 : 1;
  if (o.both) printf("%.6f ", w.mapped_s);
  printf("%.6f", elapsed);
  int status = o.settle_s >= 0.0 ? print_child_memory(w.pid, o.settle_s) : 0;
  putchar('\n');
  end_child(w.pid);
  return status;
}
