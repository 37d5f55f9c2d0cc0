"""The speed and tone knobs, measured from the sound they key."""

import time
import unittest

from tonewise_driver import SPEED_KNOB, TONE_KNOB, ProgramTestCase

KEYER_RATE = 11025   # the keyer's own rate; the file has four frames per sample


def keyer_timing(wpm, tone):
    """Samples per element and the tone that the keyer makes of a setting."""
    n = round(KEYER_RATE / tone)
    tone_hz = KEYER_RATE / n
    return round(tone_hz * 1.2 / wpm) * n, tone_hz


def dit_cycles(runs):
    """(element in keyer samples, tone Hz) of each dit-and-gap in runs."""
    out = []
    for on, off in zip(runs, runs[1:]):
        if on.on and not off.on:
            out.append(((off.end - on.start) / 8, on.freq_hz))
    return out


class KnobsTest(ProgramTestCase):
    def hold(self, program, knob, dx=0, seconds=1.2):
        """Holds a knob, turned dx pixels, and returns the dits that sound
        once the keyer has taken the last setting; then lets go."""
        program.drag(*knob, dx)
        time.sleep(0.25)
        settled = program.now_s()
        program.sound.wait_position(settled + seconds)
        program.mouseup()
        released = program.now_s()
        runs = [r for r in program.sound.runs if settled <= r.start_s < released]
        return dit_cycles(runs[1:]), released

    def assert_dits(self, cycles, element, tone_hz, what):
        self.assertGreaterEqual(len(cycles), 3, f"{what}: too few dits {cycles}")
        for samples, freq in cycles:
            self.assertAlmostEqual(samples, element, delta=1.0,
                                   msg=f"{what}: element length, all {cycles}")
            self.assertAlmostEqual(freq, tone_hz, delta=0.5,
                                   msg=f"{what}: tone, all {cycles}")

    def test_lesson_starts_at_20_wpm_and_1000_hz(self):
        program = self.launch().start()
        first = self.lesson(program)
        element, tone_hz = keyer_timing(20, 1000)      # 660 samples, 1002.27 Hz
        self.assertAlmostEqual(first.unit_s * KEYER_RATE, element, delta=2)
        self.assertAlmostEqual(first.freq_hz, tone_hz, delta=0.5)

    def test_holding_a_knob_repeats_dits_until_it_is_let_go(self):
        program = self.launch().start()
        element, tone_hz = keyer_timing(20, 1000)
        for name, knob in [("Speed", SPEED_KNOB), ("Tone", TONE_KNOB)]:
            with self.subTest(knob=name):
                cycles, released = self.hold(program, knob)
                self.assert_dits(cycles, element, tone_hz, f"held {name}")
                # The dit in progress finishes; then the line stays silent.
                program.sound.wait_position(released + 1.0)
                late = program.sound.tone_runs(released)
                self.assertLessEqual(len(late), 1, f"dits after release: {late}")
                self.assertFalse(program.sound.sounding())
        # Holding without turning left both settings alone.
        cycles, _ = self.hold(program, SPEED_KNOB)
        self.assert_dits(cycles, element, tone_hz, "held again")

    def test_turning_knobs_moves_in_steps_within_their_ranges(self):
        cases = [
            # turns (knob, pixels to the right), wpm and tone that result
            ([(SPEED_KNOB, 1)], 20.5, 1000),
            ([(SPEED_KNOB, 10)], 25, 1000),
            ([(SPEED_KNOB, -200)], 10, 1000),
            ([(TONE_KNOB, 2)], 20, 1100),
            ([(TONE_KNOB, -3)], 20, 850),
            ([(SPEED_KNOB, 200), (TONE_KNOB, 200)], 30, 2000),
            ([(SPEED_KNOB, -200), (TONE_KNOB, -200)], 10, 440),
        ]
        for turns, wpm, tone in cases:
            with self.subTest(turns=turns):
                program = self.launch().start()
                for knob, dx in turns:
                    cycles, released = self.hold(program, knob, dx)
                element, tone_hz = keyer_timing(wpm, tone)
                self.assert_dits(cycles, element, tone_hz, f"{wpm} wpm {tone} Hz")
                program.close()

    def test_lesson_goes_on_at_the_speed_and_tone_set(self):
        program = self.launch().start()
        self.hold(program, SPEED_KNOB, 200)
        self.hold(program, TONE_KNOB, 200)
        first = self.lesson(program)
        element, tone_hz = keyer_timing(30, 2000)      # 444 samples, 1837.5 Hz
        self.assertAlmostEqual(first.unit_s * KEYER_RATE, element, delta=2)
        self.assertAlmostEqual(first.freq_hz, tone_hz, delta=0.5)


if __name__ == "__main__":
    unittest.main()
