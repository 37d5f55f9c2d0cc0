"""What Wayland does not let a program do, and what the program does then:
raise a window of its own (bringing back a minimised one is in
e2e_wayland), or work on a compositor with no seat (weston.py) or with a
seat that has neither a keyboard nor a pointer (mutter.py)."""

import shutil
import signal
import unittest

from e2e_wayland import HELP_SIZE, TITLE_BAR, title_bar, toplevels
from tonewise_driver import (HELP_MENU, USING, ProgramTestCase, Tonewise,
                             wait_for)
from mutter import HeadlessMutter
from weston import OUTPUT, SeatlessWeston, Weston


def free_spot(cover, main, border=24):
    """A point of the main window's title bar, menu bar or code box on the
    output, where a click does nothing but raise the window, and outside
    cover, its title bar and its frame's resizing border; None when there
    is none."""
    spots = ([(x, -TITLE_BAR // 2) for x in range(40, 520, 20)] +
             [(x, 12) for x in range(200, 380, 20)] + [(x, 225) for x in range(20, 620, 20)])
    return next(((x, y) for x, y in spots
                 if 0 <= main.x + x < OUTPUT[0] and 0 <= main.y + y < OUTPUT[1] and
                 not (cover.x - border <= main.x + x < cover.x + cover.w + border and
                      cover.y - TITLE_BAR - border <= main.y + y < cover.y + cover.h + border)),
                None)


class WaylandLimitsTest(ProgramTestCase):
    def show_help(self, program):
        program.menu(HELP_MENU, USING, 2)
        return program.wait_window(HELP_SIZE)

    def test_help_shown_again_from_behind_the_main_window_comes_to_the_front(self):
        with Weston() as weston, Tonewise(windowing=weston) as program:
            program.start()
            help_window = self.show_help(program)
            spot = free_spot(program.geometry(help_window), program.geometry())
            self.assertIsNotNone(spot, "the help window covers the main window")
            program.click(*spot)
            self.assertTrue(wait_for(lambda: toplevels(weston, program)[0] == program.wid, 3),
                            f"a click at {spot} did not raise the main window over the help")
            help_window = self.show_help(program)
            self.assertEqual(toplevels(weston, program), [help_window, program.wid],
                             "the help window behind the main one, shown again, should "
                             "come to the front")
            for wid, what in [(help_window, "help"), (program.wid, "main")]:
                self.assertTrue(wait_for(lambda: title_bar(weston, program, wid), 3),
                                f"the {what} window lost its title bar: {weston.scene()}")
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(3), 0, "the exit status after SIGTERM")

    def test_a_compositor_without_a_seat_to_learn_with(self):
        cases = [
            # environment over the seatless compositor's, what the program says,
            # and whether it goes on through the test's X server
            ({}, b"no seat (keyboard or pointer); using the X11 display", True),
            ({"DISPLAY": None}, b"to learn with, and no X11 display is set", False),
            ({"FLTK_BACKEND": "wayland"}, b"and FLTK_BACKEND=wayland keeps to it", False),
        ]
        for compositor in (SeatlessWeston, HeadlessMutter):
            if compositor is HeadlessMutter and not (shutil.which("mutter") and
                                                     shutil.which("dbus-run-session")):
                with self.subTest(compositor=compositor.__name__):
                    self.skipTest("needs mutter and dbus (for dbus-run-session)")
            with compositor() as seatless:
                for env, said, on_x11 in cases:
                    with self.subTest(compositor=compositor.__name__, env=env):
                        self.check_seatless(seatless, env, said, on_x11)

    def check_seatless(self, seatless, env, said, on_x11):
        with Tonewise(env={**seatless.client_env(), **env}) as program:
            if on_x11:
                program.start()
                program.start_lesson()
                self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5),
                                "nothing sounded after a click on the X11 window")
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(3), 0, "the exit status after SIGTERM")
            else:
                self.assertEqual(program.wait_exit(10), 1,
                                 f"the exit status; standard error: {program.stderr()}")
                self.assertEqual(program.stderr().count(b"\n"), 1,
                                 f"more than the one line: {program.stderr()}")
            self.assertIn(said, program.stderr())


if __name__ == "__main__":
    unittest.main()
