"""The main window under a window manager: closing, sizes, full screen."""

import unittest

from tonewise_driver import (FULL_SCREEN, HEIGHT, TONEWISE_MENU, WIDTH,
                             ProgramTestCase, close_through_window_manager,
                             read_bars, screen_size, wait_for,
                             window_manager_running, xdo, xprop)

SHOWN = 36


class WindowTest(ProgramTestCase):
    def setUp(self):
        self.assertTrue(window_manager_running(), "run under tests/with-xvfb --wm")

    def resize(self, program, w, h):
        """Asks for a size; returns the size the window ends up with."""
        xdo("windowsize", program.wid, w, h)
        # The request may be refused in part, so wait for any change at all.
        before = program.geometry()
        wait_for(lambda: (program.geometry().w, program.geometry().h)
                 not in [(before.w, before.h)], 1.5)
        g = program.geometry()
        return g.w, g.h

    def test_closing_through_the_window_manager_ends_with_status_0(self):
        program = self.launch().start()
        program.start_lesson()
        self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5))
        close_through_window_manager(program.wid)
        self.assertEqual(program.wait_exit(5), 0,
                         "the program went on after the window manager closed its window")

    def test_window_keeps_at_least_320_by_240(self):
        program = self.launch().start()
        self.assertIn("minimum size: 320 by 240",
                      xprop(program.wid, "WM_NORMAL_HINTS"))
        cases = [
            ((200, 100), (320, 240)),
            ((300, 500), (320, 500)),
            ((700, 200), (700, 240)),
            ((321, 241), (321, 241)),
        ]
        for asked, allowed in cases:
            with self.subTest(asked=asked):
                self.assertEqual(self.resize(program, *asked), allowed)

    def test_taller_window_gives_all_new_height_to_the_bars(self):
        program = self.launch().start()
        program.park()
        before = program.screenshot_when(lambda s: len(read_bars(s)) == SHOWN)
        self.assertEqual(self.resize(program, WIDTH, 400), (WIDTH, 400))
        program.park()

        def redrawn(shot):
            bars = read_bars(shot)
            return (shot.h == 400 and len(bars) == SHOWN
                    and all(round(b.blue, 1) == 1.0 for b in bars[:4]))
        after = program.screenshot_when(redrawn)
        where = self.shown(after, "tall")
        # The top strip (menu bar and knobs, 25 rows) and the code box (the
        # last 30 rows) look exactly as before; the bars run down to 51 rows
        # above the bottom edge.
        self.assertEqual(after.data[:3 * WIDTH * 25], before.data[:3 * WIDTH * 25],
                         where.says("the top strip changed"))
        self.assertEqual(after.data[-3 * WIDTH * 30:], before.data[-3 * WIDTH * 30:],
                         where.says("the code box changed"))
        bars = read_bars(after)
        self.assertEqual(len(bars), SHOWN, where)
        self.assertEqual([round(b.blue, 1) for b in bars[:4]], [1.0] * 4,
                         where.says("active bars should fill their new height"))
        x = (bars[0].x + bars[0].right) // 2
        self.assertEqual(after.pixel(x, 400 - 51 - 4), (0, 0, 255), where)

    def test_wider_window_lays_the_bars_out_again(self):
        program = self.launch().start()
        for width in [900, 1000, WIDTH]:
            with self.subTest(width=width):
                self.assertEqual(self.resize(program, width, HEIGHT), (width, HEIGHT))
                program.park()
                slot = width // SHOWN
                left = (2 + width - SHOWN * slot) // 2
                layout = [(left + i * slot, slot - 2) for i in range(SHOWN)]
                shot = program.screenshot_when(
                    lambda s: [(b.x, b.w) for b in read_bars(s)] == layout)
                self.assertEqual([(b.x, b.w) for b in read_bars(shot)], layout,
                                 self.shown(shot, f"wide{width}"))

    def test_full_screen_and_back_restores_position_and_size(self):
        program = self.launch().start()
        screen_w, screen_h = screen_size()
        for x, y, w, h in [(100, 150, 700, 300), (200, 90, 800, 260)]:
            with self.subTest(geometry=(x, y, w, h)):
                xdo("windowsize", program.wid, w, h)
                xdo("windowmove", program.wid, x, y)
                wait_for(lambda: (program.geometry().x, program.geometry().y,
                                  program.geometry().w) == (x, y, w), 2)
                program.menu(TONEWISE_MENU, FULL_SCREEN, 4)
                full = wait_for(lambda: program.geometry().w == screen_w
                                and program.geometry(), 3)
                self.assertTrue(full, f"not full screen: {program.geometry()}")
                self.assertEqual((full.x, full.y, full.w, full.h), (0, 0, screen_w, screen_h))
                program.menu(TONEWISE_MENU, FULL_SCREEN, 4)
                back = wait_for(lambda: program.geometry().w != screen_w
                                and program.geometry(), 3)
                self.assertEqual((back.x, back.y, back.w, back.h), (x, y, w, h))


if __name__ == "__main__":
    unittest.main()
