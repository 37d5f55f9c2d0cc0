"""A robot learner that answers every character in time, as a quick learner
would, and watches the program bring in the next character."""

import unittest

from tonewise_driver import ProgramTestCase, answer_key, read_bars

INTRODUCED = "Q7ZG0"     # the first characters, in the order they come in


class LearnerTest(ProgramTestCase):
    def test_answers_in_time_bring_in_the_fifth_character(self):
        program = self.launch().start()
        program.start_lesson()
        heard = []
        introduced_after = None
        for character in program.sound.listen(idle_timeout=3):
            self.assertIn(character.text, list(INTRODUCED),
                          f"heard {character.code} after {heard}")
            heard.append(character.text)
            if introduced_after is None:
                active = [b.active for b in read_bars(program.screenshot())]
                if active[4]:
                    introduced_after = len(heard) - 1
                    self.assertEqual(active[:5], [True] * 5)
                    self.assertEqual(sum(active), 5, "more than one came in")
            if "0" in heard or len(heard) > 60:
                break
            program.key(answer_key(character.text))
        self.assertIsNotNone(introduced_after, f"0 never came in; heard {heard}")
        # Each of Q 7 Z G must fall from 1.0 to 0.4 or below first: four
        # answers each while no answer is missed.
        self.assertGreaterEqual(introduced_after, 16, f"heard {heard}")
        self.assertIn("0", heard, f"0 came in but was not sent: {heard}")


if __name__ == "__main__":
    unittest.main()
