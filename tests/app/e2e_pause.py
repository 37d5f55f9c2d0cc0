"""Pausing and resuming the lesson from the keyboard."""

import unittest

from tonewise_driver import ProgramTestCase, answer_key, code_box_ink


class PauseTest(ProgramTestCase):
    def test_pause_empties_the_box_and_resuming_sends_the_character_again(self):
        cases = [
            # key that pauses, how the lesson resumes
            ("Return", lambda program: program.key("Return")),
            ("Tab", lambda program: program.start_lesson()),
        ]
        for pause_key, resume in cases:
            with self.subTest(pause=pause_key):
                program = self.launch().start()
                first = self.lesson(program)
                revealed = program.wait_character(6, after_s=first.end_s + 0.01)
                self.assertIsNotNone(revealed, "no reveal")
                self.assertIsNotNone(
                    code_box_ink(program.screenshot_when(code_box_ink)),
                    "the revealed character is not shown")
                program.key(pause_key)
                paused = program.now_s()
                shot = program.screenshot_when(lambda s: code_box_ink(s) is None)
                self.assertIsNone(code_box_ink(shot), self.shown(
                    shot, "paused", f"{pause_key} did not pause: text left in the box"))
                # Longer than the patience of 3.5 s: no reveal while paused.
                program.sound.wait_position(paused + 4.5)
                self.assertEqual(program.sound.tone_runs(paused), [],
                                 f"sound while paused by {pause_key}")
                resumed = program.now_s()
                resume(program)
                again = program.wait_character(3, after_s=resumed)
                self.assertIsNotNone(again, "nothing sent on resuming")
                self.assertEqual(again.text, first.text)
                self.assertLess(again.start_s - resumed, 0.5)
                program.key(answer_key(first.text))
                self.assertIsNotNone(program.wait_character(3, after_s=again.end_s + 0.01),
                                     "the answer after resuming was not taken")
                program.close()


if __name__ == "__main__":
    unittest.main()
