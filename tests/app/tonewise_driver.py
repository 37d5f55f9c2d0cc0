"""Drives the real Tonewise program the way a user would.

Starts the program on the display of the test (tests/with-xvfb gives each
test group its own), with its sound going to a file through SDL's disk
driver, finds its window, and sends real mouse and key events through
xdotool. Screenshots come from ImageMagick's import, the sound is read back
with morse_decoder.MorseDecoder.

The program's path comes from the environment variable TONEWISE_PROGRAM.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from morse_decoder import MorseDecoder

PROGRAM = os.environ.get("TONEWISE_PROGRAM", "")

# Main window layout at its start size.
WIDTH, HEIGHT = 640, 240
CODE_BOX_Y = 225          # middle of the code box (y 210 to 239)
SPEED_KNOB = (425, 12)
TONE_KNOB = (560, 12)
# Menu titles (x in the menu bar) and their items.
TONEWISE_MENU = 30
FULL_SCREEN, NUMBERS, SYMBOLS, QUIT = range(4)
HELP_MENU = 100
USING, ABOUT = range(2)


def xdo(*args, check=True, timeout=10):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True,
                            text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {args} failed: {result.stderr.strip()}")
    return result.stdout


def close_through_window_manager(wid):
    """Asks the window manager to close the window, as its close button and
    Alt+F4 do. A key sent to the window manager's own binding through the
    test extension is now and then lost under load, whatever the window."""
    subprocess.run(["wmctrl", "-i", "-c", hex(wid)], check=True, timeout=10)


def window_manager_running():
    result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                            capture_output=True, text=True)
    return "window id" in result.stdout


def screen_size():
    """Width and height of the X screen, as the server reports them."""
    w, h = xdo("getdisplaygeometry").split()
    return int(w), int(h)


def wait_for(predicate, timeout, interval=0.05):
    """Polls predicate until it returns something true or timeout passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def memory_kib(pid, field="VmRSS"):
    """A memory figure of a process from /proc/PID/status, in KiB: VmRSS now,
    VmHWM its peak; None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Geometry:
    def __init__(self, x, y, w, h, mapped):
        self.x, self.y, self.w, self.h, self.mapped = x, y, w, h, mapped

    def __repr__(self):
        state = "mapped" if self.mapped else "unmapped"
        return f"{self.w}x{self.h}+{self.x}+{self.y} {state}"


# What geometry() stands for once a window is gone, for a check of a window
# that may go between two looks.
NOWHERE = Geometry(0, 0, 0, 0, False)


def geometry(wid):
    """Absolute position and size of a window, or None once it is gone."""
    result = subprocess.run(["xwininfo", "-id", str(wid)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None
    fields = {}
    for line in result.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return Geometry(int(fields["Absolute upper-left X"]),
                    int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]),
                    fields.get("Map State") == "IsViewable")


def window_name(wid):
    """The title that the window system holds for a window."""
    return xdo("getwindowname", wid).strip()


def xprop(wid, name):
    result = subprocess.run(["xprop", "-id", str(wid), name],
                            capture_output=True, text=True)
    return result.stdout


class Screenshot:
    """An RGB picture of one X window, read from import's PPM output."""

    def __init__(self, wid):
        ppm = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"],
                             capture_output=True, check=True, timeout=20).stdout
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not match:
            raise RuntimeError(f"unexpected picture header {ppm[:20]!r}")
        self.w, self.h = int(match.group(1)), int(match.group(2))
        pos = match.end()
        self.data = ppm[pos:pos + 3 * self.w * self.h]

    def crop(self, x, y, w, h, step=1):
        """The part w by h from (x, y), taking every step-th pixel of it
        across and down; parts outside the picture are left out."""
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.w), min(y + h, self.h)
        out = object.__new__(Screenshot)
        out.w, out.h = len(range(x0, x1, step)), len(range(y0, y1, step))
        rows = bytearray()
        for yy in range(y0, y1, step):
            row = self.data[3 * (yy * self.w + x0):3 * (yy * self.w + x1)]
            sampled = bytearray(3 * out.w)
            for channel in range(3):
                sampled[channel::3] = row[channel::3 * step]
            rows += sampled
        out.data = bytes(rows)
        return out

    def pixel(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def row(self, y, x0=0, x1=None):
        return [self.pixel(x, y) for x in range(x0, self.w if x1 is None else x1)]

    def column(self, x, y0=0, y1=None):
        return [self.pixel(x, y) for y in range(y0, self.h if y1 is None else y1)]

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.w, self.h) + self.data)


def is_blue(p):
    r, g, b = p
    return b > 150 and r < 100 and g < 100


class Bar:
    """One bar of the graph as drawn: its columns, fill and label."""

    def __init__(self, x, right, blue, label_level):
        self.x, self.right = x, right      # right is the last column
        self.blue = blue                   # filled fraction of its height
        self.label_level = label_level     # darkest pixel of its label

    @property
    def w(self):
        return self.right - self.x + 1

    @property
    def active(self):
        """Active bars have a bold black label, inactive ones a gray one; the
        fill would not tell, as an active bar of weight 0 shows none."""
        return self.label_level < 60

    def __repr__(self):
        state = "active" if self.active else "inactive"
        return f"Bar(x {self.x}..{self.right} blue {self.blue:.2f} {state})"


def read_bars(shot):
    """The bars of the main window's graph, left to right.

    Each bar is a sunken frame: its left side reads, from outside in, a gray
    line and a dark one, and its right side ends in a mid-gray line and a
    light one; inactive bars are drawn in the same pattern, paler. Bars may
    touch. The fill inside is a raised box with sides of its own, so the
    search for the next bar starts after the right side of the last.
    """
    top, bottom = 40, shot.h - 51          # rows that every bar spans
    v = [max(p) for p in shot.row(bottom - 6)]
    out = []
    x = 0
    while x < len(v) - 3:
        if not (130 <= v[x] < 190 and v[x + 1] <= 130):
            x += 1
            continue
        right = next((r + 1 for r in range(x + 2, len(v) - 1)
                      if 160 <= v[r] <= 200 and v[r + 1] >= 220), None)
        if right is None:
            break
        middle = (x + right) // 2
        column = shot.column(middle, top, bottom + 1)
        # The frame takes four rows at the top and four at the bottom.
        blue = sum(map(is_blue, column)) / (len(column) - 8)
        # Its label stands in the rows between it and the code box, whose
        # dark frame begins two rows above the box, and away from its sides,
        # as the graph's frame runs down beside the last bar.
        label = min(p[0] for yy in range(bottom + 1, shot.h - 32)
                    for p in shot.row(yy, x + 2, right - 1))
        out.append(Bar(x, right, blue, label))
        x = right + 1
    return out


def code_box_ink(shot):
    """First and last column of the text in the code box, or None when it
    shows none. The text cursor, taller than any character, is left out."""
    rows = range(shot.h - 27, shot.h - 3)
    inked = []
    for x in range(3, shot.w - 3):
        dark = sum(shot.pixel(x, y)[0] < 100 for y in rows)
        if 0 < dark < 15:
            inked.append(x)
    return (inked[0], inked[-1]) if inked else None


def ink_width(ink):
    return 0 if ink is None else ink[1] - ink[0] + 1


def checked_items(shot, count):
    """Which items of an open menu (its popup's picture) show a check mark."""
    pitch = (shot.h - 3) / count
    return [any(shot.pixel(x, y)[0] < 60
                for x in range(7, 15)
                for y in range(round(pitch * i) + 8, round(pitch * i) + 16))
            for i in range(count)]


class X11:
    """The program's windows on the test's X server, found and driven
    through the server itself; weston.Weston does the same for the program
    on a Wayland compositor."""

    def client_env(self):
        return {}

    def windows(self, pid, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else [])
        out = xdo(*args, "--pid", pid, check=False)
        return [int(w) for w in out.split()]

    def geometry(self, wid):
        return geometry(wid)

    def title(self, wid):
        return window_name(wid)

    def screenshot(self, wid):
        return Screenshot(wid)

    def move(self, x, y, wid):
        xdo("mousemove", "--window", wid, x, y)

    def park(self, program):
        """Rests the pointer on the empty end of the menu bar: the keys still
        go to the main window, and no tooltip covers what a picture shows."""
        if program.wid:
            xdo("mousemove", "--window", program.wid, 250, 12, check=False)


class Tonewise:
    """One run of the program: process, window, input, sound and pictures.

    Use as a context manager; leaving it kills the program if it still runs
    and removes its sound file. Variables in env win over the driver's own,
    so that a sound server's client_env() takes the sound there instead; one
    given as None is left out of the program's environment, as
    SDL_AUDIODRIVER is when SDL is to choose the driver itself. The windows
    are those of the test's X server unless windowing names another window
    system, such as a weston.Weston, whose client_env() the program gets.
    """

    def __init__(self, *args, audio_driver="disk", env=None, windowing=None):
        if not PROGRAM:
            raise RuntimeError("TONEWISE_PROGRAM is not set")
        self.windowing = windowing or X11()
        self.tmp = tempfile.mkdtemp(prefix="tonewise-e2e-")
        self.sound_path = os.path.join(self.tmp, "sound.raw")
        env = {**os.environ, "SDL_AUDIODRIVER": audio_driver,
               "SDL_DISKAUDIOFILE": self.sound_path,
               **self.windowing.client_env(), **(env or {})}
        env = {name: value for name, value in env.items() if value is not None}
        self.audio_driver = env.get("SDL_AUDIODRIVER")
        self.stdout_path = os.path.join(self.tmp, "stdout")
        self.stderr_path = os.path.join(self.tmp, "stderr")
        try:
            with open(self.stdout_path, "wb") as out, \
                    open(self.stderr_path, "wb") as err:
                self.process = subprocess.Popen([PROGRAM, *args], env=env,
                                                stdout=out, stderr=err)
        except OSError:
            # Nobody gets this object to close, so its folder goes now.
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise
        self.sound = MorseDecoder(self.sound_path)
        self.wid = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.sound.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # Process --------------------------------------------------------------

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=5):
        """Exit status, or None if the program still runs after timeout."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def signal(self, sig):
        self.process.send_signal(sig)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    # Windows --------------------------------------------------------------

    def windows(self, visible=True):
        """Ids of the program's windows (visible ones only by default)."""
        return self.windowing.windows(self.process.pid, visible)

    def wait_window(self, size=(WIDTH, HEIGHT), timeout=10):
        """Waits until a window of the given size is mapped; returns its id."""
        def found():
            for wid in self.windows():
                g = self.geometry(wid)
                if g and g.mapped and (size is None or (g.w, g.h) == size):
                    return wid
            return None
        wid = wait_for(found, timeout)
        if not wid:
            raise AssertionError(
                f"no {size} window appeared; windows "
                f"{[self.geometry(w) for w in self.windows(False)]}, "
                f"exit status {self.process.poll()}, "
                f"stderr {self.stderr()[-300:]!r}")
        return wid

    def start(self, size=(WIDTH, HEIGHT)):
        """Waits for the main window and, when the sound goes to a file, for
        that file; returns self."""
        self.wid = self.wait_window(size)
        if self.audio_driver == "disk" and \
                not wait_for(lambda: os.path.exists(self.sound_path), 5):
            raise AssertionError("the program wrote no sound file")
        # A slow start (a sanitizer build, a busy machine) maps the window
        # some time before it has first been drawn.
        wait_for(lambda: read_bars(self.screenshot()), 10)
        return self

    def geometry(self, wid=None):
        return self.windowing.geometry(wid or self.wid)

    def title(self, wid=None):
        return self.windowing.title(wid or self.wid)

    def screenshot(self, wid=None):
        return self.windowing.screenshot(wid or self.wid)

    def screenshot_when(self, shows, wid=None, timeout=3):
        """The first picture for which shows(picture) is true. A redraw comes
        when the program next handles events, so a picture taken at once may
        still show the old state. After timeout seconds the last picture is
        returned as it is, for the caller's check to fail on and report."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(wid)
            if shows(shot) or time.monotonic() > deadline:
                return shot
            time.sleep(0.05)

    # Input ----------------------------------------------------------------

    def move(self, x, y, wid=None):
        self.windowing.move(x, y, wid or self.wid)

    def click(self, x, y, wid=None, button=1, park=True):
        self.move(x, y, wid)
        xdo("click", button)
        if park:
            self.park()

    def park(self):
        """Rests the pointer where it covers nothing that a picture shows and
        opens no tooltip, with the keys still going to the main window."""
        self.windowing.park(self)

    def mousedown(self, x, y, wid=None, button=1):
        self.move(x, y, wid)
        xdo("mousedown", button)

    def mouseup(self, button=1):
        xdo("mouseup", button)
        self.park()

    def drag(self, x0, y0, dx, steps=10, wid=None):
        """Presses at (x0, y0), moves dx pixels sideways and stays pressed."""
        self.mousedown(x0, y0, wid)
        for i in range(1, steps + 1):
            time.sleep(0.01)
            self.move(x0 + round(dx * i / steps), y0, wid)

    def key(self, *keys):
        """Types key symbols (xdotool names) to the focused window."""
        xdo("key", "--delay", 30, *keys)

    def start_lesson(self):
        """Clicks the code box, which starts the teaching."""
        self.click(WIDTH // 2, CODE_BOX_Y)

    def popup_menu(self, title_x, timeout=5, interval=0.05):
        """Clicks a menu title; returns the id of the popup with its items,
        or None if none opened within timeout seconds."""
        before = set(self.windows())

        def popup():
            new = [w for w in self.windows() if w not in before]
            # The title gets a highlight window of its own, one item high.
            tall = [w for w in new if (self.geometry(w) or NOWHERE).h > 30]
            return tall[0] if tall else None
        self.click(title_x, 12, park=False)
        return wait_for(popup, timeout, interval)

    def open_menu(self, title_x):
        """Clicks a menu title; returns the id of the popup with its items."""
        wid = self.popup_menu(title_x)
        if not wid:
            raise AssertionError(
                f"the menu at x {title_x} did not open; windows "
                f"{[self.geometry(w) for w in self.windows(False)]}, "
                f"exit status {self.process.poll()}")
        return wid

    def pick(self, popup, item, count):
        """Clicks item (from 0) of an open popup holding count items."""
        g = self.geometry(popup)
        pitch = (g.h - 3) / count
        self.click(g.w // 2, round(pitch * item + 12), popup)
        wait_for(lambda: not (self.geometry(popup) or NOWHERE).mapped, 5)

    def menu(self, title_x, item, count):
        """Picks item of the menu whose title is at title_x."""
        self.pick(self.open_menu(title_x), item, count)

    # Sound ----------------------------------------------------------------

    def wait_character(self, timeout=5, after_s=0.0):
        return self.sound.wait_character(timeout, after_s)

    def now_s(self):
        """Seconds of sound the program has made so far."""
        self.sound.poll()
        return self.sound.position_s


def answer_key(char):
    """The xdotool key symbol that types char."""
    names = {".": "period", "/": "slash", "=": "equal", "?": "question"}
    return names.get(char, char.lower())


class _PictureNote:
    def __init__(self, shot, path, text):
        self.shot, self.path, self.text = shot, path, text

    def says(self, text):
        return _PictureNote(self.shot, self.path, text)

    def __str__(self):
        self.shot.save(self.path)
        return f"{self.text} (picture: {self.path})"


class ProgramTestCase(unittest.TestCase):
    """Runs programs that end with the test, whatever its outcome."""

    def launch(self, *args, **kwargs):
        program = Tonewise(*args, **kwargs)
        self.addCleanup(program.close)
        return program

    def shown(self, shot, name, text=""):
        """A failure message that saves the picture when it is printed, so
        that only failing tests leave pictures behind."""
        folder = os.environ.get("TONEWISE_E2E_PICTURES", tempfile.gettempdir())
        return _PictureNote(shot, os.path.join(folder, f"{self.id()}-{name}.ppm"), text)

    def lesson(self, program):
        """Starts the lesson; returns the first character heard."""
        clicked = program.now_s()
        program.start_lesson()
        first = program.wait_character(timeout=5, after_s=clicked)
        self.assertIsNotNone(first, "nothing sounded after the click on the code box")
        return first
