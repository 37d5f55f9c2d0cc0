"""Checks the decoder on keyed tone made here the way the keyer makes it."""

import array
import math
import os
import tempfile
import unittest

from keyer_timing import KEYER_RATE, element_samples, period_samples, round_half_away
from morse_decoder import MORSE, MorseDecoder


def keyed(text, wpm, tone):
    """11025 Hz samples of text: whole periods from phase 0, exact zeros."""
    n = period_samples(tone)
    period = [round_half_away(math.sin(2 * math.pi * i / n) * 32767) for i in range(n)]
    periods_per_element = element_samples(wpm, tone) // n
    bits = []
    for ch in text:
        if ch == " ":
            bits += [0] * 4
            continue
        for k, element in enumerate(MORSE[ch]):
            if k:
                bits.append(0)
            bits += [1] * (1 if element == "." else 3)
        bits += [0] * 3
    out = [0] * (periods_per_element * n * 6)
    for bit in bits:
        out += (period if bit else [0] * n) * periods_per_element
    return out + [0] * (periods_per_element * n * 8), n, periods_per_element


def as_device(samples):
    """Linear interpolation to 44100 Hz stereo, the way a resampler smears."""
    out = array.array("h")
    for a, b in zip(samples, samples[1:] + [0]):
        for k in range(4):
            v = round(a + (b - a) * k / 4)
            out.extend((v, v))
    return out


def decode(samples):
    """The Characters that a decoder reads from samples as they are written."""
    data = as_device(samples).tobytes()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sound.raw")
        decoder = MorseDecoder(path)
        assert decoder.poll() == [], "characters before the file existed"
        with open(path, "wb") as f:
            # Odd chunk sizes split frames, as a live file does.
            for i in range(0, len(data), 30001):
                f.write(data[i:i + 30001])
                f.flush()
                decoder.poll()
        decoder.close()
    return decoder.characters


class MorseDecoderTest(unittest.TestCase):
    def test_decodes_text_timing_and_tone_from_a_growing_file(self):
        cases = [
            ("PARIS", 20, 1000),
            ("Q7ZG ./=?", 30, 2000),
            ("0 TEST 5", 10, 440),
        ]
        for text, wpm, tone in cases:
            with self.subTest(text=text, wpm=wpm, tone=tone):
                samples, n, ppe = keyed(text, wpm, tone)
                chars = decode(samples)
                words = text.split(" ")
                self.assertEqual("".join(c.text for c in chars),
                                 "".join(words), f"codes {[c.code for c in chars]}")
                unit = ppe * n / KEYER_RATE
                self.assertAlmostEqual(chars[-1].unit_s, unit, delta=0.001)
                for c in chars:
                    self.assertAlmostEqual(c.freq_hz, KEYER_RATE / n,
                                           delta=0.5, msg=repr(c))
                # A word gap is seven element times, a character gap three.
                gaps = [round(c.gap_before_s / unit) for c in chars[1:]]
                expected = []
                for w, word in enumerate(words):
                    expected += ([7] if w else []) + [3] * (len(word) - 1)
                self.assertEqual(gaps, expected)

    def test_element_time_follows_the_speed_and_needs_no_one_element_gap(self):
        cases = [
            # pieces keyed one after the other (text, wpm), all at 1000 Hz
            [("PARIS", 20), ("PARIS", 10)],
            [("PARIS", 10), ("PARIS", 30)],
            # T and E have no gap inside them, and the first T comes before
            # any run of one element time has been heard.
            [("TEST", 20)],
            [("TEE", 25), ("TEST", 12)],
        ]
        for pieces in cases:
            with self.subTest(pieces=pieces):
                samples, units = [], []
                for text, wpm in pieces:
                    samples += keyed(text, wpm, 1000)[0]
                    units += [element_samples(wpm, 1000) / KEYER_RATE] * len(text)
                chars = decode(samples)
                codes = [c.code for c in chars]
                self.assertEqual("".join(c.text or "?" for c in chars),
                                 "".join(text for text, _ in pieces), f"codes {codes}")
                for c, unit in zip(chars, units):
                    self.assertAlmostEqual(c.unit_s, unit, delta=0.001, msg=repr(c))

    def test_character_is_reported_only_after_its_closing_gap(self):
        samples, n, ppe = keyed("E", 20, 1000)
        element = ppe * n * 4
        data = as_device(samples).tobytes()
        tone_end = (6 + 1) * element
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "sound.raw")
            decoder = MorseDecoder(path, unit_s=element / 44100)
            with open(path, "wb") as f:
                f.write(data[:(tone_end + 3 * element) * 4])
                f.flush()
                self.assertEqual(decoder.poll(), [],
                                 "reported during the closing gap")
                f.write(data[(tone_end + 3 * element) * 4:])
                f.flush()
                self.assertEqual([c.text for c in decoder.poll()], ["E"])
            decoder.close()


if __name__ == "__main__":
    unittest.main()
