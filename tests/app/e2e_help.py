"""The help window's text size buttons and the modal About window."""

import unittest

from tonewise_driver import (ABOUT, HELP_MENU, USING, ProgramTestCase,
                             geometry, wait_for, window_name)

SMALLER, LARGER, CLOSE = (120, 362), (160, 362), (377, 362)


def button_active(shot, center):
    """An active button draws its F in black, an inactive one in gray."""
    x, y = center
    return min(shot.pixel(xx, yy)[0] for xx in range(x - 8, x + 8)
               for yy in range(y - 8, y + 8)) < 60


def buttons(shot):
    """Whether the smaller and the larger text button are active."""
    return button_active(shot, SMALLER), button_active(shot, LARGER)


def gone(wid):
    g = geometry(wid)
    return g is None or not g.mapped


class HelpTest(ProgramTestCase):
    def test_text_size_buttons_stop_at_their_limits(self):
        program = self.launch().start()
        program.menu(HELP_MENU, USING, 2)
        help_window = program.wait_window((530, 385))
        self.assertEqual(geometry(help_window).mapped, True)
        self.assertEqual(window_name(help_window), "Help", "the help window's title")
        steps = [
            # button, presses, then (smaller active, larger active)
            (None, 0, (True, True)),           # the view's own 12 points
            (SMALLER, 1, (True, True)),        # 10
            (SMALLER, 1, (False, True)),       # 8: the lower limit
            (SMALLER, 1, (False, True)),       # a disabled button does nothing
            (LARGER, 1, (True, True)),         # 10
            (LARGER, 3, (True, True)),         # 16
            (LARGER, 1, (True, False)),        # 18: the upper limit
            (LARGER, 1, (True, False)),
            (SMALLER, 1, (True, True)),        # 16
            (LARGER, 1, (True, False)),        # 18 again
        ]
        for number, (button, presses, states) in enumerate(steps):
            with self.subTest(step=number):
                for _ in range(presses):
                    program.click(*button, help_window)
                shot = program.screenshot_when(lambda s: buttons(s) == states, help_window)
                self.assertEqual(buttons(shot), states, self.shown(shot, f"step{number}"))
        program.click(*CLOSE, help_window)
        self.assertTrue(wait_for(lambda: gone(help_window), 3), "Close left the help shown")
        self.assertTrue(program.running())
        # Shown again, it keeps the text size it had.
        program.menu(HELP_MENU, USING, 2)
        help_window = program.wait_window((530, 385))
        shot = program.screenshot_when(lambda s: buttons(s) == (True, False), help_window)
        self.assertEqual(buttons(shot), (True, False), self.shown(shot, "again"))

    def test_about_window_is_modal_and_closes_with_ok_or_enter(self):
        program = self.launch().start()
        for closer in ["OK", "Enter"]:
            with self.subTest(closer=closer):
                program.menu(HELP_MENU, ABOUT, 2)
                about = program.wait_window((480, 280))
                self.assertEqual(window_name(about), "About Tonewise", "About's title")
                # A click on the part of the code box that About leaves free.
                a, m = geometry(about), program.geometry()
                x = max(a.x + a.w - m.x + 20, 320)
                self.assertLess(x, m.w - 5, "About covers the whole code box")
                clicked = program.now_s()
                program.click(x, 225)
                program.sound.wait_position(clicked + 1.2)
                self.assertEqual(program.sound.tone_runs(clicked), [],
                                 "the main window took a click while About was shown")
                if closer == "OK":
                    program.click(240, 257, about)
                else:
                    program.move(240, 100, about)
                    program.key("Return")
                self.assertTrue(wait_for(lambda: gone(about), 3), f"{closer} left About shown")
                self.assertTrue(program.running())
        # With About gone the main window works again.
        self.assertIsNotNone(self.lesson(program))


if __name__ == "__main__":
    unittest.main()
