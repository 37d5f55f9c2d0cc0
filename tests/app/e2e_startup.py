"""Start-up and the teaching exchange as the learner meets them."""

import unittest

from tonewise_driver import (HEIGHT, WIDTH, ProgramTestCase, answer_key,
                             code_box_ink, ink_width, read_bars)

STARTERS = "Q7ZG"
LETTERS = "Q7ZG098O1JPWLRAM6BXDYCKN23FU45VHSITE"   # shown at start, in order


class StartupTest(ProgramTestCase):
    def test_window_shows_letters_and_digits_with_four_active(self):
        program = self.launch().start()
        g = program.geometry()
        self.assertEqual((g.w, g.h), (WIDTH, HEIGHT))
        shot = program.screenshot()
        bars = read_bars(shot)
        where = self.shown(shot, "start")
        self.assertEqual(len(bars), len(LETTERS), where.says(f"bars {bars}"))
        self.assertEqual([b.active for b in bars], [True] * 4 + [False] * 32,
                         where.says(f"only Q 7 Z G should be active: {bars}"))
        # Laid out with 2 pixels between bars, 15 pixels wide, from x 15.
        self.assertEqual((bars[0].x, bars[-1].right), (15, 624), where)
        self.assertEqual({b.w for b in bars}, {15}, where)
        self.assertEqual({round(b.blue, 1) for b in bars[:4]}, {1.0}, where)
        self.assertIsNone(code_box_ink(shot), where.says("code box not empty"))

    def test_nothing_sounds_until_the_code_box_is_clicked(self):
        program = self.launch().start()
        program.sound.wait_position(1.5)
        self.assertEqual(program.sound.tone_runs(), [])
        self.assertFalse(program.sound.sounding())
        # Clicks elsewhere (the bars) do not start the lesson either.
        program.click(300, 100)
        program.sound.wait_position(program.now_s() + 0.8)
        self.assertEqual(program.sound.tone_runs(), [])
        first = self.lesson(program)
        self.assertIn(first.text, list(STARTERS), f"heard {first.code}")

    def test_typed_answer_sends_the_next_character(self):
        program = self.launch().start()
        first = self.lesson(program)
        wrong = next(c for c in "XEKT" if c != first.text)
        program.key(answer_key(wrong))
        program.sound.wait_position(program.now_s() + 1.2)
        self.assertEqual(program.sound.tone_runs(first.end_s + 0.01), [],
                         f"a wrong key ({wrong}) made the program send again")
        self.assertIsNone(code_box_ink(program.screenshot()),
                          "a wrong key changed the code box")
        # Lower case answers an upper-case letter; the next one comes at once.
        program.key(answer_key(first.text))
        answered_at = program.now_s()
        second = program.wait_character(3, after_s=first.end_s + 0.01)
        self.assertIsNotNone(second, f"no character after answering {first.text}")
        self.assertIn(second.text, list(STARTERS))
        self.assertLess(second.start_s - answered_at, 0.3)
        self.assertIsNotNone(code_box_ink(program.screenshot_when(code_box_ink)),
                             "the answered character should stand in the code box")
        # Upper case answers too.
        key = second.text if second.text.isdigit() else "shift+" + second.text.lower()
        program.key(key)
        third = program.wait_character(3, after_s=second.end_s + 0.01)
        self.assertIsNotNone(third, f"no character after typing {key}")

    def test_keys_pressed_while_a_character_sounds_are_ignored(self):
        program = self.launch().start()
        program.start_lesson()
        self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5),
                        "nothing sounded after the click on the code box")
        # Every candidate, the right one among them, while it still sounds.
        program.key(*[answer_key(c) for c in STARTERS])
        first = program.wait_character(3)
        self.assertIsNotNone(first)
        program.sound.wait_position(program.now_s() + 1.5)
        self.assertEqual(program.sound.tone_runs(first.end_s + 0.01), [],
                         "a key typed while the character sounded answered it")
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(3, after_s=first.end_s + 0.01),
                             "the answer after the sound was not taken")

    def test_unanswered_character_is_shown_and_sent_again(self):
        program = self.launch().start()
        first = self.lesson(program)
        self.assertIsNone(code_box_ink(program.screenshot()),
                          "the character was shown before its reveal")
        again = program.wait_character(6, after_s=first.end_s + 0.01)
        self.assertIsNotNone(again, "the character was not sent again")
        self.assertEqual(again.text, first.text)
        # Patience starts at 3.5 s of silence; the silence counts from the end
        # of the three element times that close the character.
        silence = again.gap_before_s - 3 * first.unit_s
        self.assertGreater(silence, 3.5)
        self.assertLess(silence, 3.5 + 2 * first.unit_s + 0.05)
        shot = program.screenshot_when(lambda s: ink_width(code_box_ink(s)) > 3)
        revealed = ink_width(code_box_ink(shot))
        self.assertGreater(revealed, 3,
                           self.shown(shot, "reveal", "the revealed character is not shown"))
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(3, after_s=again.end_s + 0.01))
        # Revealed and then answered, the character stands there twice. The
        # second copy starts one advance after the first, and no face has a
        # glyph whose advance is under half its ink (in some, such as Noto
        # Sans, the two copies touch, spanning just twice the one).
        shot = program.screenshot_when(
            lambda s: ink_width(code_box_ink(s)) >= 1.5 * revealed)
        self.assertGreaterEqual(ink_width(code_box_ink(shot)), 1.5 * revealed,
                                self.shown(shot, "answer", "the answer was not added"))

    def test_patience_follows_a_quick_answer(self):
        program = self.launch().start()
        first = self.lesson(program)
        # The silence that the program measures starts one element time
        # after the three that close the character.
        quiet_from = first.end_s + 3 * first.unit_s
        program.key(answer_key(first.text))
        waited = program.now_s() - quiet_from
        second = program.wait_character(3, after_s=first.end_s + 0.01)
        self.assertIsNotNone(second)
        again = program.wait_character(6, after_s=second.end_s + 0.01)
        self.assertIsNotNone(again, "the second character was not revealed")
        patience = 3.5 * 0.875 + 0.25 * max(waited, 0)
        silence = again.gap_before_s - 3 * second.unit_s
        self.assertGreater(silence, patience - 0.1,
                           f"answered after {waited:.2f} s")
        self.assertLess(silence, patience + 2 * second.unit_s + 0.1,
                        f"answered after {waited:.2f} s; 3.5 s would be unadapted")

    def test_clicking_a_label_switches_its_bar_and_keeps_the_lesson(self):
        program = self.launch().start()
        first = self.lesson(program)
        bars = read_bars(program.screenshot())
        label_y = HEIGHT - 40
        for bar, becomes in [(bars[4], True), (bars[4], False), (bars[0], False)]:
            with self.subTest(x=bar.x, becomes=becomes):
                program.click((bar.x + bar.right) // 2, label_y)
                index = bars.index(bar)

                def switched(shot):
                    after = read_bars(shot)
                    return len(after) > index and after[index].active == becomes
                shot = program.screenshot_when(switched)
                self.assertTrue(switched(shot), self.shown(
                    shot, "label", f"bar {index} not {'active' if becomes else 'inactive'}: "
                    f"{read_bars(shot)[:6]}"))
        # The code box kept the keyboard focus: the answer is still taken.
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(3, after_s=first.end_s + 0.01),
                             "a click on the labels took the focus from the code box")

    def test_dragging_a_bar_sets_its_weight_down_to_nothing(self):
        program = self.launch().start()
        bar = read_bars(program.screenshot())[0]
        middle = (bar.x + bar.right) // 2
        for y, weight in [(HEIGHT // 2, 0.5), (HEIGHT - 45, 0.0)]:
            with self.subTest(weight=weight):
                program.mousedown(middle, 60)
                program.move(middle, y)
                program.mouseup()

                def weighs(shot):
                    after = read_bars(shot)
                    return len(after) == len(LETTERS) and abs(after[0].blue - weight) < 0.1
                shot = program.screenshot_when(weighs)
                self.assertTrue(weighs(shot), self.shown(
                    shot, "drag", f"after a drag to y {y} the bars read {read_bars(shot)[:5]}, "
                    f"{len(read_bars(shot))} of them; wanted Q at weight {weight}"))


if __name__ == "__main__":
    unittest.main()
