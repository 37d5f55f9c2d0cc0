"""GNOME's compositor, mutter, of the test's own, for running the program
natively there.

Starts `mutter --nested --wayland --no-x11` on the test's X server, in a
session bus of its own (dbus-run-session), with its output's size and scale
from MUTTER_DEBUG_DUMMY_MODE_SPECS and MUTTER_DEBUG_DUMMY_MONITOR_SCALES;
the X input that xdotool sends to mutter's window comes out of its seat.
Mutter tells no client where its windows are and has no scene graph to ask,
so the program's windows are read from the program's own libwayland trace
(WAYLAND_DEBUG=1, on its standard error): each toplevel with its app_id and
title, each surface's committed buffers and window geometry, and where the
pointer entered a surface, which gives that surface's place on the output.

Coordinates given to and returned by Mutter are logical; at output scale 2
each logical pixel is two by two of mutter's X window.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from tonewise_driver import screen_size, wait_for, xdo

OUTPUT = (800, 500)     # the output's logical size, as weston.py's
SOCKET = "wayland-tonewise-mutter"
# The session bus's own settings, as the system's, but with its socket in
# the test's folder: the system's puts it in /tmp, where a bus that is
# stopped before it can clean up leaves it behind.
BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Objects read interface@id up to libwayland 1.21 (Debian 12), interface#id
# from 1.23 (Debian 13).
ID = r"[@#](\d+)"
NUMBER = r"(-?[\d.]+)"
TRACE = {
    "xdg_surface": re.compile(rf"-> xdg_wm_base{ID}\.get_xdg_surface\(new id xdg_surface{ID}, "
                              rf"wl_surface{ID}\)"),
    "role": re.compile(rf"-> xdg_surface{ID}\.get_(toplevel|popup)\(new id xdg_\w+{ID}[,)]"),
    "app_id": re.compile(rf"-> xdg_toplevel{ID}\.set_app_id\(\"(.*)\"\)"),
    "title": re.compile(rf"-> xdg_toplevel{ID}\.set_title\(\"(.*)\"\)"),
    "destroy": re.compile(rf"-> xdg_(?:toplevel|popup){ID}\.destroy\(\)"),
    "geometry": re.compile(rf"-> xdg_surface{ID}\.set_window_geometry\({NUMBER}, {NUMBER}, "
                           rf"{NUMBER}, {NUMBER}\)"),
    "buffer": re.compile(rf"create_buffer\(new id wl_buffer{ID}, -?\d+, (\d+), (\d+),"),
    "attach": re.compile(rf"-> wl_surface{ID}\.attach\(wl_buffer{ID},"),
    "scale": re.compile(rf"-> wl_surface{ID}\.set_buffer_scale\((\d+)\)"),
    "commit": re.compile(rf"-> wl_surface{ID}\.commit\(\)"),
    "enter": re.compile(rf"wl_pointer{ID}\.enter\(\d+, wl_surface{ID}, {NUMBER}, {NUMBER}\)"),
}


class Window:
    """One toplevel or popup that the program made, as its trace shows it."""

    def __init__(self, role, surface):
        self.role, self.surface = role, surface
        self.app_id = self.title = None
        self.alive = True
        self.sizes = []          # the logical size of each buffer committed
        self.geometry = None     # the last window geometry: x, y, width, height

    @property
    def size(self):
        return self.sizes[-1] if self.sizes else None

    def __repr__(self):
        state = "" if self.alive else ", destroyed"
        return (f"{self.role} on wl_surface {self.surface}: app_id {self.app_id!r}, title "
                f"{self.title!r}, buffers {self.sizes[-3:]}, geometry {self.geometry}{state}")


def read_trace(trace):
    """The toplevels and popups of a trace, in the order made, and where the
    pointer entered surfaces, each (surface, x, y). Ids are used again once
    their objects are gone, so every line is read in order."""
    surface_of, window_of, framed, windows = {}, {}, {}, []
    sizes, attached, scales = {}, {}, {}
    enters = []

    def on(name, line):
        return TRACE[name].search(line)
    for line in trace.splitlines():
        if match := on("xdg_surface", line):
            surface_of[match.group(2)] = int(match.group(3))
        elif match := on("role", line):
            window = Window(match.group(2), surface_of.get(match.group(1)))
            window_of[match.group(3)] = framed[match.group(1)] = window
            windows.append(window)
        elif match := on("app_id", line):
            window_of[match.group(1)].app_id = match.group(2)
        elif match := on("title", line):
            window_of[match.group(1)].title = match.group(2)
        elif match := on("destroy", line):
            window_of[match.group(1)].alive = False
        elif match := on("geometry", line):
            if match.group(1) in framed:
                framed[match.group(1)].geometry = tuple(round(float(v))
                                                        for v in match.groups()[1:])
        elif match := on("buffer", line):
            sizes[match.group(1)] = (int(match.group(2)), int(match.group(3)))
        elif match := on("attach", line):
            attached[match.group(1)] = sizes.get(match.group(2))
        elif match := on("scale", line):
            scales[match.group(1)] = int(match.group(2))
        elif match := on("commit", line):
            surface = match.group(1)
            size = attached.pop(surface, None)
            for window in windows:
                if size and window.alive and window.surface == int(surface):
                    scale = scales.get(surface, 1)
                    window.sizes.append((size[0] // scale, size[1] // scale))
        elif match := on("enter", line):
            enters.append((int(match.group(2)), float(match.group(3)), float(match.group(4))))
    return windows, enters


class Mutter:
    """One mutter of its own, with a seat, nested in the test's X server.

    Use as a context manager; leaving it stops mutter, its session bus and
    whatever that bus started, and removes its folder, which holds its
    runtime folder and a home of its own, so that nothing of it reaches the
    user's."""

    MODE = "--nested"

    def __init__(self, scale=1):
        self.scale = scale
        need = (OUTPUT[0] * scale, OUTPUT[1] * scale)
        self.check_room(need)
        self.tmp = tempfile.mkdtemp(prefix="tonewise-mutter-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log_path = os.path.join(self.tmp, "mutter.log")
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        bus_config = os.path.join(self.tmp, "bus.conf")
        with open(bus_config, "w") as f:
            f.write(BUS_CONFIG.format(folder=self.tmp))
        env = {**os.environ, "XDG_RUNTIME_DIR": self.runtime, "HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
               "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
               # Settings are read from their schemas' defaults and kept in
               # memory, with no dconf files anywhere.
               "GSETTINGS_BACKEND": "memory",
               "MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{need[0]}x{need[1]}",
               "MUTTER_DEBUG_DUMMY_MONITOR_SCALES": str(scale)}
        env.pop("WAYLAND_DISPLAY", None)
        command = ["dbus-run-session", f"--config-file={bus_config}", "--",
                   "mutter", self.MODE, "--wayland", "--no-x11", f"--wayland-display={SOCKET}"]
        with open(self.log_path, "wb") as log:
            try:
                self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                                stdout=log, stderr=log,
                                                start_new_session=True)
            except OSError:
                shutil.rmtree(self.tmp, ignore_errors=True)
                raise
        try:
            self.window = self.wait_ready()
        except BaseException:
            self.close()
            raise

    @staticmethod
    def check_room(need):
        """Fails unless mutter's window fits the X screen, with room beside
        it for the pointer to come in from (see move)."""
        have = screen_size()
        if have[0] <= need[0] or have[1] <= need[1]:
            raise AssertionError(f"mutter's window of {need[0]}x{need[1]} leaves no room "
                                 f"on the X screen of {have[0]}x{have[1]}: run under "
                                 f"tests/with-xvfb --size {need[0] + 100}x{need[1] + 100}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the session's process group: mutter, its bus and what the
        bus started."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def socket_path(self):
        return os.path.join(self.runtime, SOCKET)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_ready(self, timeout=30):
        """Waits for mutter's socket and its X window, and gives that window
        the X keyboard focus; returns its X window id."""
        def window():
            if not os.path.exists(self.socket_path()):
                return None
            # Its X window is named in _NET_WM_NAME alone, which xdotool's
            # search does not read.
            info = subprocess.run(["xwininfo", "-name", "mutter"], capture_output=True,
                                  text=True, timeout=10).stdout
            match = re.search(r"Window id: (0x[0-9a-f]+)", info)
            return int(match.group(1), 16) if match and "IsViewable" in info else None
        wid = wait_for(window, timeout, 0.1)
        if not wid:
            raise AssertionError(f"mutter did not start: exit status {self.process.poll()}, "
                                 f"log {self.log()[-1500:]}")
        xdo("windowfocus", "--sync", wid)
        return wid

    # What the program needs ----------------------------------------------

    def client_env(self):
        """The program's environment for this compositor: no X display, no
        toolkit backend asked for, and libwayland's trace, which is how the
        test sees the program's windows."""
        return {"WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "DISPLAY": None, "FLTK_BACKEND": None, "WAYLAND_DEBUG": "1"}

    # The program's windows -------------------------------------------------

    @staticmethod
    def windows(program, role):
        """Every toplevel or popup that the program made, in the order made."""
        return [w for w in read_trace(program.stderr().decode(errors="replace"))[0]
                if w.role == role]

    def toplevels(self, program):
        return self.windows(program, "toplevel")

    def wait_toplevel(self, program, size, timeout=10, after=0):
        """The first toplevel, from the after-th on, that is alive and
        showing a buffer of size."""
        def found():
            return next((t for t in self.toplevels(program)[after:]
                         if t.alive and t.size == size), None)
        toplevel = wait_for(found, timeout)
        if not toplevel:
            raise AssertionError(f"no {size} toplevel among {self.toplevels(program)}; exit "
                                 f"status {program.process.poll()}")
        return toplevel

    def move(self, x, y):
        """Puts the pointer at logical (x, y) of the output, coming from
        outside mutter's window. Mutter's nested seat follows the X
        pointer's moves within its window only roughly and late, but it
        takes the X pointer's place as it is where the pointer comes in."""
        xdo("mousemove", OUTPUT[0] * self.scale + 20, OUTPUT[1] * self.scale + 20)
        time.sleep(0.1)
        xdo("mousemove", "--window", self.window, x * self.scale, y * self.scale)

    def enter(self, program, x, y, tries=3):
        """Brings the pointer to logical (x, y) of the output and waits until
        the program is told that it entered one of the program's surfaces
        there; returns (surface, x, y) in that surface's coordinates, None if
        the program was told nothing."""
        def enters():
            return read_trace(program.stderr().decode(errors="replace"))[1]
        for _ in range(tries):
            before = len(enters())
            self.move(x, y)
            entered = wait_for(lambda: enters()[before:], 3)
            if entered:
                return entered[-1]
        return None

    def click(self, program, x, y):
        """Clicks at logical (x, y) of the output, once the program knows that
        the pointer is there: a click before that can go elsewhere."""
        if not self.enter(program, x, y):
            raise AssertionError(f"the pointer at ({x}, {y}) of the output entered none of "
                                 f"the program's surfaces")
        xdo("click", 1)

    def origin(self, program, surface, inside=(OUTPUT[0] // 2, OUTPUT[1] // 2), tries=10):
        """Where a surface's top left corner is on the output, found by
        bringing the pointer to a point inside it and reading where the
        program was told that the pointer entered it. Mutter grows a window
        into place when it maps it, so the answer counts once two looks in a
        row agree."""
        last = entered = None
        for _ in range(tries):
            entered = self.enter(program, *inside)
            place = entered and entered[0] == surface and (inside[0] - entered[1],
                                                           inside[1] - entered[2])
            if place and place == last:
                return round(place[0]), round(place[1])
            last = place
        raise AssertionError(f"surface {surface} did not come to rest under the pointer at "
                             f"{inside} of the output: it last entered {entered}")

    def pick(self, program, origin, title_x, item, timeout=5):
        """Picks item (from 0) of the menu whose title is at title_x of the
        main window's menu bar, the window's top left corner at origin: a
        click opens the menu, and once its items show, Down goes from item
        to item and Return picks."""
        def items():
            return next((w for w in self.windows(program, "popup")[before:]
                         if w.alive and w.size and w.size[1] > 30), None)
        before = len(self.windows(program, "popup"))
        self.click(program, origin[0] + title_x, origin[1] + 12)
        if not wait_for(items, timeout):
            entered = read_trace(program.stderr().decode(errors="replace"))[1][-3:]
            raise AssertionError(f"the menu at x {title_x} of the window at {origin} did not "
                                 f"open: popups {self.windows(program, 'popup')[before:]}, "
                                 f"the pointer last entered {entered}")
        xdo("key", "--delay", 50, *["Down"] * (item + 1), "Return")

class HeadlessMutter(Mutter):
    """A mutter with no window, as on a server, whose seat has neither a
    keyboard nor a pointer. It starts, stops and hands out its socket as
    Mutter does."""

    MODE = "--headless"

    @staticmethod
    def check_room(need):
        pass

    def wait_ready(self, timeout=30):
        if not wait_for(lambda: os.path.exists(self.socket_path()), timeout, 0.1):
            raise AssertionError(f"the headless mutter did not start: exit status "
                                 f"{self.process.poll()}, log {self.log()[-1500:]}")

    def client_env(self):
        """The test's X display is left as it is."""
        return {"WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "FLTK_BACKEND": None}
