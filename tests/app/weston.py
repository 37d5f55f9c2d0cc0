"""A Wayland compositor of the test's own, for running the program natively.

Starts weston with its X11 backend on the test's X server (tests/with-xvfb),
so that the X input that xdotool sends to weston's window comes out as the
input of a Wayland seat, and what weston draws can be read back with
ImageMagick's import. The program's windows are found in weston's scene
graph (its debug protocol, which the compositor here enables), which names
each surface's role, owner and place: the desktop shell puts every new
window at a random spot, and the program cannot tell where.

Coordinates given to and returned by Weston are logical, as the program and
the compositor count them; at output scale 2 each logical pixel is two by
two of the X window's, and pictures take the top left one of each, so that
the driver's readings of the main window serve at either scale.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from tonewise_driver import Geometry, Screenshot, screen_size, wait_for, xdo

# The output's logical size: room for the main window, the help window and
# their title bars, and small enough to keep pictures quick.
OUTPUT = (800, 500)
BACKGROUND = (0, 160, 80)      # a colour that the program never draws
SOCKET = "wayland-tonewise"
# Surfaces of these roles are windows; the program's others are the title
# bars and shadows of its frames (sub-surfaces) and its pointer's cursor.
WINDOW_ROLES = ("xdg_toplevel", "xdg_popup")

# No panel, animations, fading when idle or locking, so that the windows
# show alone and at once on a plain background; no on-screen keyboard.
CONFIG = f"""\
[core]
idle-time=0

[shell]
panel-position=none
background-color=0xff{BACKGROUND[0]:02x}{BACKGROUND[1]:02x}{BACKGROUND[2]:02x}
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false

[input-method]
path=
"""


def weston_options(backend="x11"):
    """The backend and renderer options in the names this weston knows, as
    its help lists them: newer westons, such as Debian 13's 14, name their
    backends ("x11") and choose the renderer with --renderer; older ones,
    such as Debian 12's 10, load backends as modules ("x11-backend.so") and
    take --use-pixman. The pixman renderer needs no GL on the X server."""
    usage = subprocess.run(["weston", "--help"], capture_output=True, text=True,
                           timeout=10)
    text = usage.stdout + usage.stderr
    module = f"{backend}-backend.so"
    renderer = "--renderer=pixman" if "--renderer" in text else "--use-pixman"
    return [f"--backend={module if module in text else backend}", renderer]


class View:
    """One surface as weston's scene graph shows it."""

    def __init__(self, role, pid, surface, label, box):
        self.role, self.pid, self.surface, self.label = role, pid, surface, label
        self.x, self.y, right, bottom = box
        self.w, self.h = right - self.x, bottom - self.y

    @property
    def title(self):
        """A toplevel's title ("" when it has none)."""
        match = re.match(r"top-level window '(.*)'( of .*)?$", self.label)
        return match.group(1) if match else ""

    def geometry(self):
        return Geometry(self.x, self.y, self.w, self.h, True)

    def __repr__(self):
        return f"{self.role} {self.surface} {self.w}x{self.h}+{self.x}+{self.y} {self.label!r}"


VIEW_HEADER = re.compile(r"\s*View \d+ \(role ([^,]+), PID (-?\d+), surface ID (\d+), (.*), "
                         r"(?:0x[0-9a-f]+|\(nil\))\):$")
POSITION = re.compile(r"\s*position: \((-?[\d.]+), (-?[\d.]+)\) -> \((-?[\d.]+), (-?[\d.]+)\)")


def parse_scene(text):
    """The mapped views of a scene graph dump, top of the stack first. Each
    view's header line is followed by lines of its own, its position among
    them, up to the next view, layer or output."""
    views, entries = [], []
    for line in text.splitlines():
        header = VIEW_HEADER.match(line)
        if header or re.match(r"\s*(Layer|Output) ", line):
            entries.append((header, []))
        elif entries:
            entries[-1][1].append(line)
    for header, lines in entries:
        position = next(filter(None, map(POSITION.match, lines)), None)
        if header and position and not any("not mapped" in line for line in lines):
            role, pid, surface, label = header.groups()
            box = tuple(round(float(v)) for v in position.groups())
            views.append(View(role, int(pid), int(surface), label, box))
    return views


class Weston:
    """One weston of its own, with a seat, on the test's X server.

    Use as a context manager; leaving it stops the compositor and removes
    its folder. Its runtime folder is its own too, so that its socket never
    meets the user's or another test's."""

    def __init__(self, scale=1):
        self.scale = scale
        need = (OUTPUT[0] * scale, OUTPUT[1] * scale)
        if any(have < wanted for have, wanted in zip(screen_size(), need)):
            raise AssertionError(f"weston's window of {need[0]}x{need[1]} does not fit the "
                                 f"X screen of {screen_size()}: run under tests/with-xvfb "
                                 f"--size {need[0]}x{need[1]}")
        self.tmp = tempfile.mkdtemp(prefix="tonewise-weston-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.tmp, "weston.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        self.log_path = os.path.join(self.tmp, "weston.log")
        env = {**os.environ, "XDG_RUNTIME_DIR": self.runtime}
        command = ["weston", *weston_options(), f"--socket={SOCKET}", f"--config={config}",
                   f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}", f"--scale={scale}",
                   "--debug", f"--log={self.log_path}"]
        try:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
        except OSError:
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise
        try:
            self.window = self.wait_ready()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_ready(self, timeout=20):
        """Waits until weston's window shows the desktop's background and
        takes the X keyboard focus for it; returns its X window id."""
        def window():
            match = re.search(r"x11 output \d+x\d+, window id (\d+)", self.log())
            return int(match.group(1)) if match else None
        deadline = time.monotonic() + timeout
        wid = wait_for(window, timeout)

        # The X pointer may rest on one corner, where weston draws its cursor.
        def background_drawn():
            shot = Screenshot(wid)
            return BACKGROUND in (shot.pixel(0, 0), shot.pixel(shot.w - 1, shot.h - 1))
        if not wid or not wait_for(background_drawn, max(deadline - time.monotonic(), 1), 0.1):
            what = "its window never showed the background" if wid else "no X window logged"
            raise AssertionError(f"weston did not start ({what}): exit status "
                                 f"{self.process.poll()}, log {self.log()[-1500:]}")
        # Keys go to weston whatever the pointer does; without a window
        # manager nothing takes the focus away again.
        xdo("windowfocus", "--sync", wid)
        corner = (OUTPUT[0] - 1, OUTPUT[1] - 1)
        for _ in range(3):
            self.home_pointer()
            self.move(*corner)
            if wait_for(lambda: self.pointer_near(*corner), 2):
                return wid
        raise AssertionError(f"weston's pointer does not follow the X pointer: it is at "
                             f"{[v for v in self.scene() if v.role == 'wl_pointer-cursor']}, "
                             f"the X pointer at {xdo('getmouselocation').strip()}")

    def home_pointer(self):
        """Brings weston's pointer to the X pointer's place. weston's X11
        backend moves its pointer by each motion of the X pointer rather than
        to where it is, and a window of its own that appears under the X
        pointer can leave the two apart, even pinned to the output's edge, so
        that no click lands. A move to the far corner and then to the near
        one pins both to the near corner; from there they move together, as
        every move stays inside the output."""
        xdo("mousemove", OUTPUT[0] * self.scale - 1, OUTPUT[1] * self.scale - 1)
        xdo("mousemove", 0, 0)

    def pointer_near(self, x, y):
        """Whether weston draws the cursor near logical (x, y)."""
        return any(abs(v.x - x) < 40 and abs(v.y - y) < 40
                   for v in self.scene() if v.role == "wl_pointer-cursor")

    # What the program needs ----------------------------------------------

    def client_env(self):
        """The program's environment for this compositor: no X display, and
        no toolkit backend asked for, so that it chooses Wayland itself."""
        return {"WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "DISPLAY": None, "FLTK_BACKEND": None}

    def socket_path(self):
        return os.path.join(self.runtime, SOCKET)

    # The scene ------------------------------------------------------------

    def scene(self):
        """Every mapped view, top of the stack first."""
        result = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True,
                                env={**os.environ, "XDG_RUNTIME_DIR": self.runtime,
                                     "WAYLAND_DISPLAY": SOCKET}, timeout=10)
        if result.returncode != 0:
            raise RuntimeError(f"weston-debug failed: {result.stderr.strip()}")
        return parse_scene(result.stdout)

    def views(self, pid):
        return [v for v in self.scene() if v.pid == pid]

    def windows(self, pid, visible=True):
        """Surface ids of a process's windows; visible makes no difference,
        as the scene holds only those shown."""
        return [v.surface for v in self.views(pid) if v.role in WINDOW_ROLES]

    def view(self, wid):
        return next((v for v in self.scene() if v.surface == wid and v.role in WINDOW_ROLES),
                    None)

    def geometry(self, wid):
        view = self.view(wid)
        return view.geometry() if view else None

    def title(self, wid):
        view = self.view(wid)
        return view.title if view else None

    # Pictures and input -----------------------------------------------------

    def screenshot(self, wid):
        """A picture of one window, one pixel of each logical one."""
        view = self.view(wid)
        if view is None:
            raise AssertionError(f"no window {wid} to take a picture of")
        s = self.scale
        return Screenshot(self.window).crop(view.x * s, view.y * s, view.w * s, view.h * s,
                                            step=s)

    def point(self, x, y, wid=None):
        """Where logical (x, y) of a window, or of the output when wid is
        None, lies in weston's X window."""
        if wid is not None:
            view = self.view(wid)
            if view is None:
                raise AssertionError(f"no window {wid} to point into")
            x, y = x + view.x, y + view.y
        return x * self.scale, y * self.scale

    def move(self, x, y, wid=None):
        xdo("mousemove", *self.point(x, y, wid))

    def park(self, program):
        """Rests the pointer in a corner of the output that none of the
        program's surfaces covers, so that the cursor, which weston draws,
        stays out of the pictures and no tooltip opens."""
        views = self.views(program.process.pid)
        w, h = OUTPUT
        corners = [(w - 1, h - 1), (0, h - 1), (w - 1, 0), (0, 0)]

        def free(corner):
            x, y = corner
            return not any(v.x - 30 <= x < v.x + v.w + 30 and v.y - 30 <= y < v.y + v.h + 30
                           for v in views)
        self.move(*next(filter(free, corners), corners[0]))


class SeatlessWeston(Weston):
    """A weston with its headless backend, which offers no seat: nothing
    there can be typed or clicked, nor pictured. It starts, stops and hands
    out its socket as Weston does."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="tonewise-seatless-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log_path = os.path.join(self.tmp, "weston.log")
        command = ["weston", *weston_options("headless"), f"--socket={SOCKET}",
                   "--no-config", f"--log={self.log_path}"]
        self.process = subprocess.Popen(
            command, env={**os.environ, "XDG_RUNTIME_DIR": self.runtime},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(self.socket_path()), 20, 0.1):
            self.close()
            raise AssertionError(f"the headless weston did not start: {self.log()[-1500:]}")

    def client_env(self):
        """As Weston's, but the test's X display is left as it is."""
        return {"WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime,
                "FLTK_BACKEND": None}


def connected_paths(pid):
    """The paths of the servers that a process's unix sockets are connected
    to: a server's end of a connection carries the path of the socket that
    it listens on, and ss shows each end with its peer."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        match = re.match(r"socket:\[(\d+)\]$", target)
        if match:
            inodes.add(match.group(1))
    table = subprocess.run(["ss", "--unix", "--all", "--no-header"], capture_output=True,
                           text=True, check=True, timeout=10).stdout
    path, peer = {}, {}
    for line in table.splitlines():
        # Netid State Recv-Q Send-Q path inode peer-path peer-inode
        fields = line.split()
        if len(fields) >= 8:
            path[fields[5]], peer[fields[5]] = fields[4], fields[7]
    return sorted(path.get(peer[inode], "?") for inode in inodes
                  if peer.get(inode, "0") != "0")
