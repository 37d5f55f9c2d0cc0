"""The speed and tone knobs, measured from the sound they key."""

import unittest

from keyer_timing import KEYER_RATE, element_samples, period_samples, tone_hz
from tonewise_driver import SPEED_KNOB, TONE_KNOB, ProgramTestCase


def keyer_timing(wpm, tone):
    """Samples per element and the tone that the keyer makes of a setting."""
    return element_samples(wpm, tone), tone_hz(tone)


def dit_cycles(runs):
    """(start s, element in keyer samples, tone Hz) of each dit-and-gap in
    runs; the file has four frames per keyer sample."""
    out = []
    for on, off in zip(runs, runs[1:]):
        if on.on and not off.on:
            out.append((on.start_s, (off.end - on.start) / 8, on.freq_hz))
    return out


def at_tone(freq, tone):
    return freq is not None and abs(freq - tone) <= 0.5


def matches(cycle, element, tone):
    _, samples, freq = cycle
    return abs(samples - element) <= 1.0 and at_tone(freq, tone)


def rebuilt_in_gap(cycle, element, tone):
    """A dit whose gap took a new setting: the new tone table starts over
    the silent period in progress, so that gap grows by less than a period.
    A turn that leaves the sound as it was still does this once, after the
    first dit of the old setting has already matched."""
    _, samples, freq = cycle
    grown = 2 * (samples - element)
    return 2.0 < grown < period_samples(tone) + 2.0 and at_tone(freq, tone)


class KnobHolding:
    """Holds knobs and checks the dits they key; mixed into test cases, here
    and for the program on Wayland."""

    def hold(self, program, knob, dx, expected, seconds=1.2):
        """Holds a knob, turned dx pixels, and returns the dits that sound
        from the first one at the expected (element, tone) on, for seconds
        of sound; then lets go. The keyer takes a setting only in silence,
        so dits of the old one may come first. If none matches within 3 s,
        every dit since the turn is returned, for the caller to report."""
        turned = program.now_s()
        program.drag(*knob, dx)

        def settled_at(sound):
            runs = [r for r in sound.runs if r.start_s >= turned]
            return next((c[0] for c in dit_cycles(runs) if matches(c, *expected)), None)
        settled = program.sound.wait_until(settled_at, 3)
        if settled is not None:
            program.sound.wait_position(settled + seconds)
        program.mouseup()
        released = program.now_s()
        runs = [r for r in program.sound.runs
                if (turned if settled is None else settled) <= r.start_s < released]
        return dit_cycles(runs), released

    def assert_dits(self, cycles, element, tone, what, rebuilds=0):
        """Every dit at the setting, but for at most rebuilds of them whose
        gap took a new tone table."""
        def listed(some):
            shown = ", ".join(f"{samples:g} at {hz or 0:.2f} Hz" for _, samples, hz in some[:6])
            return f"{len(some)}: {shown}{', ...' if len(some) > 6 else ''}"
        self.assertGreaterEqual(len(cycles), 3, f"{what}: too few dits, {listed(cycles)}")
        off = [c for c in cycles if not matches(c, element, tone)]
        rebuilt = [c for c in off if rebuilt_in_gap(c, element, tone)]
        self.assertTrue(len(off) == len(rebuilt) <= rebuilds,
                        f"{what}: want elements of {element} samples at {tone:.2f} Hz, "
                        f"{rebuilds} of them with a gap grown by under a period at most; "
                        f"heard dits {listed(cycles)}; of them off {listed(off)}")


class KnobsTest(KnobHolding, ProgramTestCase):
    def test_holding_a_knob_repeats_dits_until_it_is_let_go(self):
        program = self.launch().start()
        start = keyer_timing(20, 1000)
        for name, knob in [("Speed", SPEED_KNOB), ("Tone", TONE_KNOB)]:
            with self.subTest(knob=name):
                cycles, released = self.hold(program, knob, 0, start)
                self.assert_dits(cycles, *start, f"held {name}")
                # The dit in progress finishes; then the line stays silent.
                program.sound.wait_position(released + 1.0)
                late = program.sound.tone_runs(released)
                self.assertLessEqual(len(late), 1, f"dits after release: {late}")
                self.assertFalse(program.sound.sounding())
        # Holding without turning left both settings alone.
        cycles, _ = self.hold(program, SPEED_KNOB, 0, start)
        self.assert_dits(cycles, *start, "held again")

    def test_turning_knobs_moves_in_steps_within_their_ranges(self):
        cases = [
            # turns: knob, pixels to the right, and the wpm and tone after it
            [(SPEED_KNOB, 1, 20.5, 1000)],
            [(SPEED_KNOB, 10, 25, 1000)],
            [(SPEED_KNOB, -200, 10, 1000)],
            [(TONE_KNOB, 2, 20, 1100)],
            [(TONE_KNOB, -3, 20, 850)],
            # 10.5 and 24.5 samples a period: halves round away from zero.
            [(TONE_KNOB, 1, 20, 1050)],
            [(TONE_KNOB, -11, 20, 450)],
            [(SPEED_KNOB, 200, 30, 1000), (TONE_KNOB, 200, 30, 2000)],
            [(SPEED_KNOB, -200, 10, 1000), (TONE_KNOB, -200, 10, 440)],
        ]
        for turns in cases:
            with self.subTest(turns=turns):
                program = self.launch().start()
                for knob, dx, wpm, tone in turns:
                    expected = keyer_timing(wpm, tone)
                    cycles, _ = self.hold(program, knob, dx, expected)
                    self.assert_dits(cycles, *expected, f"{wpm} wpm {tone} Hz", rebuilds=1)
                program.close()

    def test_lesson_goes_on_at_the_speed_and_tone_set(self):
        cases = [
            # turns as above, then the wpm and tone of the lesson
            ([], 20, 1000),                                       # 660 samples, 1002.27 Hz
            ([(SPEED_KNOB, 200, 30, 1000), (TONE_KNOB, 200, 30, 2000)],
             30, 2000),                                           # 444 samples, 1837.5 Hz
            ([(TONE_KNOB, -11, 20, 450)], 20, 450),               # 650 samples, 441 Hz
        ]
        for turns, wpm, tone in cases:
            with self.subTest(turns=turns):
                program = self.launch().start()
                for knob, dx, *setting in turns:
                    self.hold(program, knob, dx, keyer_timing(*setting))
                first = self.lesson(program)
                element, hz = keyer_timing(wpm, tone)
                self.assertAlmostEqual(first.unit_s * KEYER_RATE, element, delta=2,
                                       msg=f"element of {first!r} at {wpm} wpm {tone} Hz")
                self.assertAlmostEqual(first.freq_hz, hz, delta=0.5,
                                       msg=f"tone of {first!r} at {wpm} wpm {tone} Hz")
                program.close()

if __name__ == "__main__":
    unittest.main()
