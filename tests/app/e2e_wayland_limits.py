"""What Wayland does not let a program do, and what the program does then:
bring back a window that the learner minimised, raise one, or work on a
compositor with no seat (weston.py)."""

import signal
import unittest

from tonewise_driver import (HELP_MENU, USING, ProgramTestCase, Tonewise,
                             wait_for)
from weston import SeatlessWeston, Weston

HELP_SIZE = (530, 385)
TITLE_BAR = 24          # the height of the title bars that the toolkit draws
BUTTON = 32             # the width of each of their buttons: minimise, maximise, close


def toplevels(weston, program):
    """The program's toplevel windows, top of the stack first."""
    return [v.surface for v in weston.views(program.process.pid) if v.role == "xdg_toplevel"]


def has_title_bar(weston, program, wid):
    g = program.geometry(wid)
    return any(v.role == "wl_subsurface" and (v.x, v.y, v.w, v.h) ==
               (g.x, g.y - TITLE_BAR, g.w, TITLE_BAR)
               for v in weston.views(program.process.pid))


def free_spot(cover, main, border=24):
    """A point of the main window's title bar, menu bar or code box, where a
    click does nothing but raise it, outside cover; None when all is covered."""
    spots = ([(x, -TITLE_BAR // 2) for x in range(40, 520, 20)] +
             [(x, 12) for x in range(200, 380, 20)] + [(x, 225) for x in range(20, 620, 20)])
    return next(((x, y) for x, y in spots
                 if not (cover.x - border <= main.x + x < cover.x + cover.w + border and
                         cover.y - TITLE_BAR - border <= main.y + y < cover.y + cover.h + border)),
                None)


class WaylandLimitsTest(ProgramTestCase):
    def show_help(self, program):
        program.menu(HELP_MENU, USING, 2)
        return program.wait_window(HELP_SIZE)

    def test_help_shown_again_comes_back_in_front_when_minimised_or_behind(self):
        with Weston() as weston, Tonewise(windowing=weston) as program:
            program.start()
            help_window = self.show_help(program)
            w = program.geometry(help_window).w
            program.click(w - 2 * BUTTON - BUTTON // 2, -TITLE_BAR // 2, help_window)
            self.assertTrue(wait_for(lambda: help_window not in toplevels(weston, program), 3),
                            f"the minimise button left the help shown: {weston.scene()}")
            help_window = self.show_help(program)
            self.assertEqual(toplevels(weston, program), [help_window, program.wid],
                             "the minimised help window, shown again, should be in front")
            for wid, what in [(help_window, "help"), (program.wid, "main")]:
                self.assertTrue(wait_for(lambda: has_title_bar(weston, program, wid), 3),
                                f"the {what} window lost its title bar: {weston.scene()}")
            # A click on a part of the main window that the help window, its
            # title bar and its frame's resizing border leave free raises it.
            spot = free_spot(program.geometry(help_window), program.geometry())
            self.assertIsNotNone(spot, "the help window covers the main window")
            program.click(*spot)
            self.assertTrue(wait_for(lambda: toplevels(weston, program)[0] == program.wid, 3),
                            "a click did not raise the main window over the help")
            help_window = self.show_help(program)
            self.assertEqual(toplevels(weston, program), [help_window, program.wid],
                             "the help window behind the main one, shown again, should "
                             "come to the front")
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(3), 0, "the exit status after SIGTERM")

    def test_a_compositor_without_a_seat(self):
        cases = [
            # environment over the seatless compositor's, what the program says,
            # and whether it goes on through the test's X server
            ({}, b"no seat (keyboard or pointer); using the X11 display", True),
            ({"DISPLAY": None}, b"to learn with, and no X11 display is set", False),
            ({"FLTK_BACKEND": "wayland"}, b"and FLTK_BACKEND=wayland keeps to it", False),
        ]
        with SeatlessWeston() as weston:
            for env, said, on_x11 in cases:
                with self.subTest(env=env), \
                        Tonewise(env={**weston.client_env(), **env}) as program:
                    if on_x11:
                        program.start()
                        program.start_lesson()
                        self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5),
                                        "nothing sounded after a click on the X11 window")
                        program.signal(signal.SIGTERM)
                        self.assertEqual(program.wait_exit(3), 0,
                                         "the exit status after SIGTERM")
                    else:
                        self.assertEqual(program.wait_exit(10), 1,
                                         f"the exit status; standard error: {program.stderr()}")
                        self.assertEqual(program.stderr().count(b"\n"), 1,
                                         f"more than the one line: {program.stderr()}")
                    self.assertIn(said, program.stderr())


if __name__ == "__main__":
    unittest.main()
