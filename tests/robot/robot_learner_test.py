"""The robot learner's own reasoning, without the program: speed from dit
length, active bars from a picture, and resends told from new characters."""

import types
import unittest

import robot_learner as robot


class SpeedTest(unittest.TestCase):
    def test_dit_length_follows_the_keyer(self):
        cases = [  # wpm, tone, samples per element
            (20, 1000, 660), (30, 1000, 440), (10, 440, 53 * 25), (30, 2000, 74 * 6)]
        for wpm, tone, samples in cases:
            with self.subTest(wpm=wpm, tone=tone):
                self.assertEqual(round(robot.dit_s(wpm, tone) * robot.KEYER_RATE), samples)

    def test_tolerance_tells_apart_knob_steps_that_sound_different(self):
        for wanted in robot.KNOB_STEPS:
            for other in robot.KNOB_STEPS:
                same = round(robot.dit_s(wanted) * robot.KEYER_RATE) == \
                    round(robot.dit_s(other) * robot.KEYER_RATE)
                with self.subTest(wanted=wanted, other=other):
                    self.assertEqual(abs(robot.dit_s(wanted) - robot.dit_s(other))
                                     < robot.DIT_TOLERANCE_S, same)

    def test_speed_read_back_from_measured_dits(self):
        for wpm in robot.KNOB_STEPS:
            with self.subTest(wpm=wpm):
                heard = robot.wpm_of_dit(robot.dit_s(wpm) - 0.0002)
                self.assertEqual(robot.dit_s(heard), robot.dit_s(wpm))


class FakeShot:
    """A 640x240 picture of the label strip: gray labels, some black."""

    def __init__(self, black):
        self.w, self.h = 640, 240
        self.black = black

    def pixel(self, x, y):
        i = (x - 15) // 17
        if 0 <= i < len(robot.ORDER) and (x - 15) % 17 == 7 and y == 200:
            return (0, 0, 0) if robot.ORDER[i] in self.black else (128, 128, 128)
        return (192, 192, 192)


class ActiveBarsTest(unittest.TestCase):
    def test_bold_labels_are_read_as_active(self):
        for black in ["Q7ZG", "Q7ZG098", robot.ORDER, "Q", "QE"]:
            with self.subTest(active=black):
                self.assertEqual(robot.active_bars(FakeShot(black)), black)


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
