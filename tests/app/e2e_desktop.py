"""What a desktop can hand the program: a sound server that hangs, another
display, long option values, an odd scale and no sound at all. Each must end
in a window that the learner sees, or a prompt end with a line that says
why; never a hang or a crash."""

import os
import subprocess
import time
import unittest
from unittest import mock

from sound_server import SoundServer
from tonewise_driver import (HEIGHT, PROGRAM, QUIT, TONEWISE_MENU, WIDTH,
                             ProgramTestCase, close_through_window_manager,
                             geometry)

# How long an ending may take once the learner has asked for it.
ENDING_S = 1.5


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


if __name__ == "__main__":
    unittest.main()
