"""What the keyer makes of a speed and tone setting.

The keyer plays whole tone periods of a whole number of samples at 11025
samples per second, and rounds halfway cases away from zero, unlike Python's
round: at 1050 Hz a period is 10.5 samples and becomes 11, not 10.
"""

import math

KEYER_RATE = 11025


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def period_samples(tone):
    """Samples in one period of the tone asked for."""
    return round_half_away(KEYER_RATE / tone)


def tone_hz(tone):
    """The tone that the keyer actually makes."""
    return KEYER_RATE / period_samples(tone)


def element_samples(wpm, tone):
    """Samples in one element time: whole periods, close to 1.2 / wpm s."""
    return round_half_away(tone_hz(tone) * 1.2 / wpm) * period_samples(tone)


def element_s(wpm, tone):
    return element_samples(wpm, tone) / KEYER_RATE
