"""The Tonewise menu's Numbers and Symbols switches, seen in the bar graph."""

import unittest

from tonewise_driver import (NUMBERS, SYMBOLS, TONEWISE_MENU, WIDTH,
                             ProgramTestCase, answer_key, checked_items,
                             read_bars, xdo)


class MenuTest(ProgramTestCase):
    def assert_marks(self, program, marks, when):
        """Check marks of Full Screen, Numbers and Symbols in the open menu."""
        popup = program.open_menu(TONEWISE_MENU)
        shown = lambda shot: checked_items(shot, 4)[:3]
        shot = program.screenshot_when(lambda s: shown(s) == marks, popup)
        xdo("key", "Escape")
        self.assertEqual(shown(shot), marks, self.shown(shot, "marks", f"check marks {when}"))

    def test_numbers_and_symbols_show_and_hide_their_bars_edge_to_edge(self):
        program = self.launch().start()
        self.assert_marks(program, [False, True, False], "at start")
        steps = [
            # item picked, bars shown, active bars first (Q 7 Z G, or Q Z G
            # while the digits are hidden), check marks of the three toggles
            (NUMBERS, 26, 3, [False, False, False]),
            (SYMBOLS, 30, 3, [False, False, True]),
            (NUMBERS, 40, 4, [False, True, True]),
            (SYMBOLS, 36, 4, [False, True, False]),
        ]
        for item, shown, active, marks in steps:
            with self.subTest(shown=shown):
                program.menu(TONEWISE_MENU, item, 4)
                slot = WIDTH // shown
                left = (WIDTH - shown * slot) // 2
                layout = [(left + i * slot, slot) for i in range(shown)]
                shot = program.screenshot_when(
                    lambda s: [(b.x, b.w) for b in read_bars(s)] == layout)
                bars = read_bars(shot)
                where = self.shown(shot, f"bars{shown}")
                self.assertEqual(len(bars), shown, where.says(f"{bars}"))
                self.assertEqual([(b.x, b.w) for b in bars], layout,
                                 where.says("not edge to edge"))
                self.assertEqual([b.active for b in bars],
                                 [True] * active + [False] * (shown - active), where)
                self.assert_marks(program, marks, f"with {shown} bars")

    def test_hidden_bars_keep_their_weights(self):
        program = self.launch().start()
        first = self.lesson(program)
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(3, after_s=first.end_s + 0.01))
        # One answer in time, with no misses yet, takes 7/8 twice.
        weights = [1.0] * 4
        weights["Q7ZG".index(first.text)] = 0.875 ** 2
        for item in [NUMBERS, NUMBERS]:
            program.menu(TONEWISE_MENU, item, 4)

        def kept(shot):
            bars = read_bars(shot)
            return len(bars) == 36 and all(abs(bar.blue - weight) <= 0.02
                                           for bar, weight in zip(bars, weights))
        shot = program.screenshot_when(kept)
        bars = read_bars(shot)
        for bar, weight in zip(bars[:4], weights):
            self.assertAlmostEqual(bar.blue, weight, delta=0.02,
                                   msg=self.shown(shot, "weights", f"{first.text} answered: {bars[:4]}"))


if __name__ == "__main__":
    unittest.main()
