"""The program natively on GNOME's compositor: a mutter of the test's own,
nested in the test's X server, at output scales 1 and 2 (mutter.py).
Mutter draws no title bars, so the toolkit draws its own, as on weston; but
unlike weston it hands back the window's size with that title bar on
leaving full screen. The shells there, as on X11, tell the program's
windows by the desktop entry, which is checked on both."""

import configparser
import glob
import os
import shutil
import unittest

from tonewise_driver import (ABOUT, HEIGHT, HELP_MENU, TONEWISE_MENU, USING,
                             WIDTH, ProgramTestCase, wait_for, xdo, xprop)
from mutter import OUTPUT, Mutter

SCALES = (1, 2)
TITLE_BAR = 24          # the height of the title bars that the toolkit draws
HELP_SIZE, ABOUT_SIZE = (530, 385), (480, 280)


def desktop_entry():
    """The desktop entry's file name, without .desktop, and its
    StartupWMClass."""
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "data")
    path, = glob.glob(os.path.join(data, "*.desktop"))
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return (os.path.basename(path)[:-len(".desktop")],
            entry["Desktop Entry"]["StartupWMClass"])


APP_ID, STARTUP_WM_CLASS = desktop_entry()


def installed(*tools):
    return all(shutil.which(tool) for tool in tools)


@unittest.skipUnless(installed("mutter", "dbus-run-session"),
                     "needs mutter and dbus (for dbus-run-session)")
class MutterTest(ProgramTestCase):
    def start(self, mutter):
        """The program on mutter; returns it and its main toplevel."""
        program = self.launch(windowing=mutter)
        return program, mutter.wait_toplevel(program, (WIDTH, HEIGHT))

    def test_full_screen_and_back_twice_leaves_640_by_240(self):
        full_geometry = (0, 0, *OUTPUT)
        framed_geometry = (0, -TITLE_BAR, WIDTH, HEIGHT + TITLE_BAR)
        for scale in SCALES:
            with self.subTest(scale=scale), Mutter(scale) as mutter:
                program, main = self.start(mutter)

                def main_when(geometry_is):
                    """The main toplevel once its window geometry passes
                    geometry_is; as it is after 10 s otherwise."""
                    def matches():
                        toplevel = mutter.toplevels(program)[0]
                        return toplevel if geometry_is(toplevel.geometry) else None
                    return wait_for(matches, 10) or mutter.toplevels(program)[0]
                for turn in (1, 2):
                    origin = mutter.origin(program, main.surface)
                    mutter.pick(program, origin, TONEWISE_MENU, 0)
                    full = main_when(lambda g: g == full_geometry)
                    self.assertEqual((full.geometry, full.size), (full_geometry, OUTPUT),
                                     f"turn {turn}: not full screen: {full}")
                    mutter.pick(program, (0, 0), TONEWISE_MENU, 0)
                    # Back, the frame's geometry has the title bar above the
                    # window again, from the commit that answered mutter's size.
                    back = main_when(lambda g: g != full_geometry)
                    self.assertEqual((back.geometry, back.size), (framed_geometry, (WIDTH, HEIGHT)),
                                     f"turn {turn}: full screen and back: {back}")

    def test_every_window_has_the_desktop_entry_as_app_id(self):
        with Mutter() as mutter:
            program, main = self.start(mutter)
            self.assertEqual((main.app_id, main.title), (APP_ID, "tonewise"), f"{main}")
            origin = mutter.origin(program, main.surface)
            mutter.pick(program, origin, HELP_MENU, ABOUT)
            about = mutter.wait_toplevel(program, ABOUT_SIZE, after=1)
            self.assertEqual((about.app_id, about.title), (APP_ID, "About Tonewise"),
                             f"{about}")
            xdo("key", "Return")
            self.assertTrue(wait_for(lambda: not mutter.toplevels(program)[1].alive, 3),
                            f"Return left About shown: {mutter.toplevels(program)}")
            mutter.pick(program, origin, HELP_MENU, USING)
            help_window = mutter.wait_toplevel(program, HELP_SIZE, after=2)
            self.assertEqual((help_window.app_id, help_window.title), (APP_ID, "Help"),
                             f"{help_window}")


class X11ClassTest(ProgramTestCase):
    def test_every_window_has_the_desktop_entry_as_wm_class(self):
        """The class half of WM_CLASS, which X11's shells match to
        StartupWMClass; its instance half is the program's file name."""
        program = self.launch(env={"FLTK_BACKEND": "x11"}).start()
        expected = f'"{os.path.basename(program.process.args[0])}", "{STARTUP_WM_CLASS}"'

        def check(what, wid):
            self.assertIn(f"WM_CLASS(STRING) = {expected}", xprop(wid, "WM_CLASS"),
                          f"the {what} window's class")
        check("main", program.wid)
        program.menu(HELP_MENU, ABOUT, 2)
        check("About", program.wait_window(ABOUT_SIZE))
        xdo("key", "Return")
        program.menu(HELP_MENU, USING, 2)
        check("help", program.wait_window(HELP_SIZE))

if __name__ == "__main__":
    unittest.main()
