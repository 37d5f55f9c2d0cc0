"""What a desktop can hand the program: a sound server that hangs, another
display, long option values, an odd scale, the toolkit's options file and no
sound at all. Each must end in a window that the learner sees, or a prompt
end with a line that says why; never a hang or a crash."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from unittest import mock

from sound_server import SoundServer
from tonewise_driver import (CODE_BOX_Y, HEIGHT, PROGRAM, QUIT, TONEWISE_MENU,
                             WIDTH, ProgramTestCase, close_through_window_manager,
                             geometry, wait_for, xprop)

# How long an ending may take once the learner has asked for it.
ENDING_S = 1.5

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
PREFS_HEADER = "; FLTK preferences file format 1.0"


class OtherDisplay:
    """A second virtual X server, for a DISPLAY that points elsewhere."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        if self.name == ":":
            self.close()
            raise RuntimeError("the second virtual X server did not start")

    def windows(self, pid):
        out = subprocess.run(["xdotool", "search", "--pid", str(pid)],
                             env={**os.environ, "DISPLAY": self.name},
                             capture_output=True, text=True).stdout
        return out.split()

    def close(self):
        self.process.terminate()
        self.process.wait()


def lines(data):
    return data.decode(errors="replace").splitlines()


def readme_prefs():
    """The README's fltk.prefs, as a reader would copy it out of the README."""
    with open(README, encoding="utf-8") as f:
        blocks = re.findall(r"^```\n(.*?)^```$", f.read(), re.M | re.S)
    found = [block for block in blocks if block.startswith(PREFS_HEADER)]
    if not found:
        raise AssertionError(f"the README shows no fltk.prefs starting {PREFS_HEADER!r}")
    return found[0]


class DesktopTest(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        cls.other = OtherDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.other.close()

    # Ending while the sound server is stopped ---------------------------

    def end_while_the_server_is_stopped(self, end):
        with SoundServer() as server:
            program = self.launch(env=server.client_env()).start()
            program.start_lesson()
            time.sleep(0.5)
            server.suspend()
            # Long enough for the sound library's thread to be waiting on it.
            time.sleep(0.5)
            started = time.monotonic()
            end(program)
            status = program.wait_exit(ENDING_S)
            took = time.monotonic() - started
            server.resume()
            self.assertIsNotNone(status, f"still running {took:.1f} s after the end was asked for")
            self.assertEqual(status, 0, "exit status")

    @staticmethod
    def escape(program):
        program.key("Escape")

    @staticmethod
    def escape_after_two_pauses(program):
        # Each resumption sends the character again; the second finds the
        # first still waiting for an audio thread that the stopped server
        # holds, and may wait only as long as a whole pattern could take
        # (32 element times at 20 words per minute, and a second).
        for _ in range(2):
            program.key("Tab")
            program.start_lesson()
        time.sleep(32 * 0.06 + 1.0 + 0.5)
        program.key("Escape")

    @staticmethod
    def close_window(program):
        close_through_window_manager(program.wid)

    @staticmethod
    def quit(program):
        popup = program.open_menu(TONEWISE_MENU)
        g = geometry(popup)
        # Clicked as the driver's pick does, but without waiting for the
        # popup to go: a hanging program may never take it away.
        program.click(g.w // 2, round((g.h - 3) / 4 * QUIT + 12), popup, park=False)

    # -display ------------------------------------------------------------

    def opens_on_the_display_option(self, display):
        here = os.environ["DISPLAY"]
        with mock.patch.dict(os.environ):
            if display is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = display
            program = self.launch("-display", here)
        program.start()
        self.assertEqual(self.other.windows(program.process.pid), [],
                         f"a window of the program is on {self.other.name}")

    # Refused command lines -----------------------------------------------

    def is_refused(self, args, option, argv0=None):
        result = subprocess.run([argv0 or PROGRAM, *args], executable=PROGRAM,
                                env={**os.environ, "SDL_AUDIODRIVER": "dummy"},
                                capture_output=True, timeout=20)
        said = lines(result.stderr)
        self.assertGreater(result.returncode, 0,
                           f"exit status {result.returncode} (negative: killed by that signal); "
                           f"standard error {said[-3:]!r}")
        self.assertEqual(len(said), 1, f"not one line on standard error: {said[:3]!r}")
        self.assertIn(option, said[0])
        self.assertTrue(said[0].startswith("tonewise: "), said[0])
        self.assertEqual(result.stdout, b"")

    # Scaling factor ------------------------------------------------------

    def scale_is_ignored(self, value):
        program = self.launch(env={"FLTK_SCALING_FACTOR": value})
        program.start((WIDTH, HEIGHT))
        said = [line for line in lines(program.stderr()) if "FLTK_SCALING_FACTOR" in line]
        self.assertEqual(len(said), 1, f"warnings {said!r}")
        self.assertTrue(said[0].startswith("tonewise: "), said[0])

    # No sound ------------------------------------------------------------

    def says_why_there_is_no_sound(self):
        program = self.launch(audio_driver="nonexistent")
        self.assertEqual(program.wait_exit(10), 1, "exit status")
        self.assertEqual(program.stdout(), b"no sound\n")
        said = lines(program.stderr())
        self.assertEqual(len(said), 1, f"not one line on standard error: {said!r}")
        self.assertRegex(said[0], r"^tonewise: \S")

    def test_a_desktop_ends_or_shows_the_program_never_hangs_or_crashes(self):
        name_600, name_huge = "n" * 600, "n" * 100000
        cases = [
            ("Escape, sound server stopped",
             lambda: self.end_while_the_server_is_stopped(self.escape)),
            ("window closed, sound server stopped",
             lambda: self.end_while_the_server_is_stopped(self.close_window)),
            ("Quit, sound server stopped",
             lambda: self.end_while_the_server_is_stopped(self.quit)),
            ("Escape after two pauses, sound server stopped",
             lambda: self.end_while_the_server_is_stopped(self.escape_after_two_pauses)),
            ("-display, DISPLAY unset", lambda: self.opens_on_the_display_option(None)),
            ("-display, DISPLAY elsewhere",
             lambda: self.opens_on_the_display_option(self.other.name)),
            ("-name of 600 bytes", lambda: self.is_refused(["-name", name_600], "-name")),
            ("-name of 100000 bytes", lambda: self.is_refused(["-name", name_huge], "-name")),
            # The class that the program's file name gives without -name.
            ("program name of 600 bytes",
             lambda: self.is_refused([], "file name", argv0=name_600)),
            ("program name of 100000 bytes",
             lambda: self.is_refused([], "file name", argv0=name_huge)),
            ("FLTK_SCALING_FACTOR=0", lambda: self.scale_is_ignored("0")),
            ("FLTK_SCALING_FACTOR=-1", lambda: self.scale_is_ignored("-1")),
            ("FLTK_SCALING_FACTOR=0.01", lambda: self.scale_is_ignored("0.01")),
            ("FLTK_SCALING_FACTOR=100", lambda: self.scale_is_ignored("100")),
            ("FLTK_SCALING_FACTOR=abc", lambda: self.scale_is_ignored("abc")),
            ("no sound device", self.says_why_there_is_no_sound),
        ]
        for what, check in cases:
            with self.subTest(what):
                check()
                self.doCleanups()


    # The toolkit's options, read now before the windows are built --------

    def shows(self, *args):
        """The main window's picture with args, the pointer away from it."""
        program = self.launch(*args).start()
        return program, program.screenshot()

    def differs_from_the_default(self, args, x0, y0, x1, y1):
        """The options change what a rectangle of the window shows."""
        _, default = self.shows()
        _, changed = self.shows(*args)
        rows = range(y0, y1)
        self.assertNotEqual([changed.row(y, x0, x1) for y in rows],
                            [default.row(y, x0, x1) for y in rows],
                            f"{args} changed nothing in {x0},{y0} to {x1},{y1}")

    def has_colour(self, args, x, y, colour):
        """The toolkit draws a box's face in a shade of its colour a step
        off the colour itself."""
        _, shot = self.shows(*args)
        pixel = shot.pixel(x, y)
        self.assertLessEqual(max(abs(a - b) for a, b in zip(pixel, colour)), 8,
                             f"pixel {x},{y} is {pixel} with {args}, not {colour}")

    def has_ink(self, args, colour):
        _, shot = self.shows(*args)
        inked = [p for y in range(shot.h) for p in shot.row(y) if p == colour]
        self.assertTrue(inked, f"nothing drawn in {colour} with {args}")

    def starts_iconic(self):
        program = self.launch("-iconic")
        wid = wait_for(lambda: next(iter(program.windows(visible=False)), None), 10)
        self.assertTrue(wid, "no window")
        state = wait_for(lambda: "Iconic" in xprop(wid, "WM_STATE"), 5)
        self.assertTrue(state, xprop(wid, "WM_STATE"))
        self.assertFalse(geometry(wid).mapped, "the main window is on the screen")

    def has_size(self):
        program = self.launch("-geometry", "400x300+50+60").start((400, 300))
        self.assertEqual((program.geometry().w, program.geometry().h), (400, 300))

    def has_class(self):
        program = self.launch("-na", "morse-class").start()
        self.assertIn('"morse-class"', xprop(program.wid, "WM_CLASS"))

    def tooltip_shows(self, args, expected):
        program = self.launch(*args).start()
        before = set(program.windows())
        program.move(WIDTH // 2, 100)
        tip = wait_for(lambda: set(program.windows()) - before, 3)
        self.assertEqual(bool(tip), expected, f"a tooltip window with {args}: {tip}")

    def focus_is_drawn(self):
        """-kbd draws the keyboard focus on a knob after Tab; -nokbd not."""
        pictures = []
        for option in ("-kbd", "-nokbd"):
            program = self.launch(option).start()
            program.click(WIDTH // 2, CODE_BOX_Y)
            program.key("Tab")
            time.sleep(0.5)
            pictures.append([program.screenshot().row(y, 380, 640) for y in range(25)])
            program.close()
        self.assertNotEqual(pictures[0], pictures[1], "-kbd and -nokbd look the same")

    def lists_the_options_and_starts(self, args):
        """A word that the toolkit does not know, whatever follows it."""
        program = self.launch(*args).start()
        self.assertIn(b"options are:", program.stderr())

    def test_the_toolkits_options_take_effect(self):
        cases = [
            ("-geometry", self.has_size),
            ("-name", self.has_class),
            ("-iconic", self.starts_iconic),
            ("-scheme", lambda: self.differs_from_the_default(["-s", "gtk+"], 0, 0, 640, 25)),
            ("-bg", lambda: self.has_colour(["-bg", "#000080"], 300, 12, (0, 0, 128))),
            ("-bg2", lambda: self.has_colour(["-bg2", "yellow"], 600, CODE_BOX_Y, (255, 255, 0))),
            ("-fg", lambda: self.has_ink(["-fg", "#ff0000"], (255, 0, 0))),
            ("-kbd and -nokbd", self.focus_is_drawn),
            ("-tooltips", lambda: self.tooltip_shows(["-tooltips"], True)),
            ("-notooltips", lambda: self.tooltip_shows(["-notooltips"], False)),
            # -class is no option of the toolkit's, so a long one is harmless.
            ("-class of 100000 bytes",
             lambda: self.lists_the_options_and_starts(["-class", "n" * 100000])),
            ("-class of 600 bytes, then -name of 600",
             lambda: self.lists_the_options_and_starts(["-class", "n" * 600, "-name", "n" * 600])),
        ]
        for what, check in cases:
            with self.subTest(what):
                check()
                self.doCleanups()

    # The toolkit's options file ------------------------------------------

    def test_the_readmes_fltk_prefs_turns_the_visible_focus_off(self):
        """Then the code box alone takes the focus, as soon as the window
        has it, so the lesson starts without a click and Tab leaves it
        running; -kbd overrides the file. The toolkit skips a file's first
        three lines unread, so one without its header changes nothing."""
        home = tempfile.mkdtemp(prefix="tonewise-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "fltk.org"))
        with open(os.path.join(env["XDG_CONFIG_HOME"], "fltk.org", "fltk.prefs"), "w",
                  encoding="utf-8") as f:
            f.write(readme_prefs())
        for args, starts_by_itself in [((), True), (("-kbd",), False)]:
            with self.subTest(args=args):
                program = self.launch(*args, env=env).start()
                heard = program.wait_character(timeout=5)
                self.assertEqual(heard is not None, starts_by_itself,
                                 f"with {args}, heard without a click: {heard}")
                if starts_by_itself:
                    program.key("Tab")
                    self.assertIsNotNone(program.wait_character(8, after_s=heard.end_s + 0.01),
                                         "Tab paused the lesson")
                program.close()


if __name__ == "__main__":
    unittest.main()
