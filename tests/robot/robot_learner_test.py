"""The robot learner's own reasoning, without the program: speed from dit
length, and resends told from new characters."""

import types
import unittest

import robot_learner as robot
from keyer_timing import KEYER_RATE


class SpeedTest(unittest.TestCase):
    def test_dit_length_follows_the_keyer(self):
        cases = [  # wpm, tone, samples per element
            (20, 1000, 660), (30, 1000, 440), (10, 440, 53 * 25), (30, 2000, 74 * 6)]
        for wpm, tone, samples in cases:
            with self.subTest(wpm=wpm, tone=tone):
                self.assertEqual(round(robot.dit_s(wpm, tone) * KEYER_RATE), samples)

    def test_tolerance_tells_apart_knob_steps_that_sound_different(self):
        for wanted in robot.KNOB_STEPS:
            for other in robot.KNOB_STEPS:
                same = round(robot.dit_s(wanted) * KEYER_RATE) == \
                    round(robot.dit_s(other) * KEYER_RATE)
                with self.subTest(wanted=wanted, other=other):
                    self.assertEqual(abs(robot.dit_s(wanted) - robot.dit_s(other))
                                     < robot.DIT_TOLERANCE_S, same)

    def test_speed_read_back_from_measured_dits(self):
        for wpm in robot.KNOB_STEPS:
            with self.subTest(wpm=wpm):
                heard = robot.wpm_of_dit(robot.dit_s(wpm) - 0.0002)
                self.assertEqual(robot.dit_s(heard), robot.dit_s(wpm))


class ResendTest(unittest.TestCase):
    def robot_after(self, char, answered_at_s):
        r = robot.Robot.__new__(robot.Robot)
        r.exchange = None if char is None else robot.Exchange(char, 10.0, False)
        r.answered_at_s = answered_at_s
        return r

    def test_resends_and_new_characters(self):
        cases = [  # exchange's char, last key at, heard, starts at, resend?
            (None, None, "Q", 1.0, False),     # the first character
            ("Q", None, "Q", 12.0, True),      # no answer typed: a reveal
            ("Q", 11.0, "Z", 11.05, False),    # answered, another character
            ("Q", 11.0, "Q", 11.05, False),    # answered, the same one chosen again
            ("Q", 11.0, "Q", 11.8, True),      # answer not taken: revealed later
            ("Q", 11.0, "Q", 10.9, True),      # revealed before the key came
        ]
        for char, answered_at, heard, start, resend in cases:
            with self.subTest(exchange=char, answered_at=answered_at, heard=heard, start=start):
                r = self.robot_after(char, answered_at)
                ch = types.SimpleNamespace(text=heard, start_s=start)
                self.assertEqual(r.is_resend(ch), resend)


if __name__ == "__main__":
    unittest.main()
