"""Listens to the sound that Tonewise writes and turns it back into Morse.

The program's sound reaches a file through SDL's disk driver, which converts
the keyer's 11025 Hz mono stream to the device format (44100 Hz stereo S16LE
here) and writes it in real time. MorseDecoder reads that file as it grows,
finds the tone and silence runs, and groups them into characters; it knows
nothing of the program and can serve any listener, a test or a robot learner.

Times are seconds of sound from the start of the file. The keyer's tone is
whole sine periods starting at phase 0 and its silence is exact zeros, but the
resampler smears each edge with a few small ringing samples: a run of tone is
where the magnitude passes a threshold, with short dips (zero crossings) held
over, so that ringing never counts as tone.
"""

import array
import os
import time

# Letters, digits and the punctuation that the keyer's table knows.
MORSE = {
    "A": ".-", "B": "-...", "C": "-.-.", "D": "-..", "E": ".", "F": "..-.",
    "G": "--.", "H": "....", "I": "..", "J": ".---", "K": "-.-", "L": ".-..",
    "M": "--", "N": "-.", "O": "---", "P": ".--.", "Q": "--.-", "R": ".-.",
    "S": "...", "T": "-", "U": "..-", "V": "...-", "W": ".--", "X": "-..-",
    "Y": "-.--", "Z": "--..",
    "0": "-----", "1": ".----", "2": "..---", "3": "...--", "4": "....-",
    "5": ".....", "6": "-....", "7": "--...", "8": "---..", "9": "----.",
    ".": ".-.-.-", "/": "-..-.", "=": "-...-", "?": "..--..",
    ",": "--..--", "-": "-....-", "+": ".-.-.", ":": "---...",
    ";": "-.-.-.", "@": ".--.-.", "'": ".----.", '"': ".-..-.",
    "(": "-.--.", ")": "-.--.-", "$": "...-.-",
}
CHAR_OF_CODE = {code: char for char, code in MORSE.items()}


class Run:
    """A stretch of tone (on) or silence (off), in frames of the file."""

    def __init__(self, on, start, end, rate, crossings=()):
        self.on = on
        self.start = start
        self.end = end
        self.rate = rate
        self._crossings = list(crossings)

    @property
    def start_s(self):
        return self.start / self.rate

    @property
    def end_s(self):
        return self.end / self.rate

    @property
    def length_s(self):
        return (self.end - self.start) / self.rate

    @property
    def freq_hz(self):
        """Tone frequency from the rising zero crossings; None for silence."""
        c = self._crossings
        if len(c) < 2:
            return None
        return (len(c) - 1) / (c[-1] - c[0]) * self.rate

    def __repr__(self):
        kind = "on" if self.on else "off"
        return f"Run({kind} {self.start_s:.4f}s +{self.length_s * 1000:.1f}ms)"


class Character:
    """One decoded character: its code, its text (None when not in MORSE),
    its runs and the element time measured over its whole span."""

    def __init__(self, code, runs, unit_s, gap_before_s):
        self.code = code
        self.text = CHAR_OF_CODE.get(code)
        self.runs = runs
        self.unit_s = unit_s
        self.gap_before_s = gap_before_s
        self.start_s = runs[0].start_s
        self.end_s = runs[-1].end_s

    @property
    def freq_hz(self):
        freqs = [r.freq_hz for r in self.runs if r.on and r.freq_hz]
        return sum(freqs) / len(freqs) if freqs else None

    def __repr__(self):
        return f"Character({self.text!r} {self.code} at {self.start_s:.3f}s)"


class MorseDecoder:
    """Reads a growing S16LE file and yields Runs and Characters.

    unit_s fixes the element time; without it the element time is the one
    that explains the latest runs (see unit_s), so that it follows a change
    of speed. A character is reported once the silence after it is longer
    than 3.5 element times, or when the next one starts after a gap of two
    or more: by then the keyer has finished the character's closing gap.
    Characters whose gap was taken for one inside a character, because no
    one-element run had been heard yet, are told apart when they are
    reported.
    """

    THRESHOLD = 4000       # well above the resampler's ringing (< 2000)
    HOLD_S = 0.003         # dips shorter than this are zero crossings
    MIN_RUN_S = 0.010      # nothing the keyer makes is shorter
    RECENT_RUNS = 16
    # A run of one element time, measured against the element time, falls in
    # ONE; a dash or a gap between characters in THREE; silence also in
    # GAP_FROM and beyond. Runs in between belong to another speed.
    ONE = (0.7, 1.4)
    THREE = (2.2, 4.0)
    GAP_FROM = 2.2

    def __init__(self, path, rate=44100, channels=2, unit_s=None):
        self.path = path
        self.rate = rate
        self.channels = channels
        self.fixed_unit_s = unit_s
        self.frames = 0            # frames read so far
        self.runs = []             # completed runs, oldest first
        self.characters = []       # decoded characters, oldest first
        self.peak = 0              # largest magnitude seen
        self._file = None
        self._leftover = b""
        self._hold = int(self.HOLD_S * rate)
        self._on = False
        self._run_start = 0
        self._last_loud = -1       # last frame at or above THRESHOLD
        self._prev = 0
        self._crossings = []
        self._pending = []         # runs of the character being heard
        self._gap_before_s = None
        self._delivered = 0

    @property
    def position_s(self):
        """Seconds of sound read so far: 'now' for the listener."""
        return self.frames / self.rate

    def unit_s(self):
        """The element time that fits the longest stretch of latest runs.

        Going back from the newest run, a candidate element time is each
        run's length or a third of it; a run that no candidate fits together
        with the newer runs was sent at another speed and ends the stretch.
        Of the candidates left, the largest is taken: runs of three element
        times alone (a T and its closing gap) read as single elements until
        a shorter run is heard.
        """
        if self.fixed_unit_s:
            return self.fixed_unit_s
        recent = [r for r in self.runs[-self.RECENT_RUNS:]
                  if r.length_s >= self.MIN_RUN_S]
        taken, fitting = [], []
        for run in reversed(recent):
            taken.append(run)
            new = [run.length_s, run.length_s / 3]
            still = ([u for u in fitting if self._fits(run, u)]
                     + [u for u in new if all(self._fits(r, u) for r in taken)])
            if not still:
                break
            fitting = still
        return max(fitting) if fitting else None

    def _fits(self, run, unit):
        ratio = run.length_s / unit
        inside = lambda span: span[0] <= ratio <= span[1]
        return (inside(self.ONE) or inside(self.THREE)
                or (not run.on and ratio >= self.GAP_FROM))

    def poll(self):
        """Reads what the file has gained; returns the new Characters."""
        if self._file is None:
            if not os.path.exists(self.path):
                return []
            self._file = open(self.path, "rb")
        data = self._leftover + self._file.read()
        frame_bytes = 2 * self.channels
        usable = len(data) - len(data) % frame_bytes
        self._leftover = data[usable:]
        if usable:
            samples = array.array("h")
            samples.frombytes(data[:usable])
            self._feed(samples[0::self.channels])
        self._check_silence()
        new = self.characters[self._delivered:]
        self._delivered = len(self.characters)
        return new

    def close(self):
        if self._file:
            self._file.close()
            self._file = None

    def _feed(self, mono):
        threshold, hold = self.THRESHOLD, self._hold
        frame, prev = self.frames, self._prev
        for x in mono:
            loud = x >= threshold or x <= -threshold
            if loud:
                self.peak = max(self.peak, abs(x))
                if not self._on:
                    self._close_run(False, frame)
                    self._on = True
                    self._crossings = []
                self._last_loud = frame
            elif self._on and frame - self._last_loud > hold:
                self._close_run(True, self._last_loud + 1)
                self._on = False
            if self._on and prev < 0 <= x:
                self._crossings.append(frame - 1 + -prev / (x - prev))
            prev = x
            frame += 1
        self.frames, self._prev = frame, prev

    def _close_run(self, on, end):
        start, self._run_start = self._run_start, end
        if end <= start:
            return
        crossings = [c for c in self._crossings if c < end] if on else ()
        run = Run(on, start, end, self.rate, crossings)
        self.runs.append(run)
        if on:
            self._pending.append(run)
            return
        unit = self.unit_s()
        if self._pending and unit and run.length_s >= 2 * unit:
            self._finish_character(unit)
        if not self._pending:
            self._gap_before_s = run.length_s
        elif self._pending[-1].on:
            self._pending.append(run)

    def _check_silence(self):
        """Ends the character once the silence after it is long enough."""
        if self._on or not self._pending:
            return
        unit = self.unit_s()
        silence = (self.frames - self._run_start) / self.rate
        if unit and silence > 3.5 * unit:
            self._finish_character(unit)
            self._gap_before_s = None

    def _finish_character(self, unit):
        runs = self._pending
        if not runs[-1].on:
            runs = runs[:-1]
        gap_before = self._gap_before_s
        start = 0
        for i, run in enumerate(runs + [None]):
            if run is not None and (run.on or run.length_s < 2 * unit):
                continue
            self._add_character(runs[start:i], unit, gap_before)
            if run is not None:
                gap_before, start = run.length_s, i + 1
        self._pending = []

    def _add_character(self, runs, unit, gap_before_s):
        code = "".join("." if r.length_s < 2 * unit else "-"
                       for r in runs if r.on)
        # The character's own span gives its element time more exactly
        # than any one run, whose edges the threshold moves a little.
        units = len(code) - 1 + sum(1 if e == "." else 3 for e in code)
        own_unit = (runs[-1].end_s - runs[0].start_s) / units
        self.characters.append(Character(code, runs, own_unit, gap_before_s))

    def tone_runs(self, after_s=0.0):
        """Completed tone runs that start at or after after_s."""
        return [r for r in self.runs if r.on and r.start_s >= after_s]

    def sounding(self):
        """True while the last frames read are tone."""
        return self._on

    def wait_character(self, timeout, after_s=0.0):
        """Polls until a Character starting at or after after_s is decoded.

        Returns it, or None after timeout seconds of wall time.
        """
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            for c in self.characters:
                if c.start_s >= after_s:
                    return c
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)

    def listen(self, idle_timeout):
        """Yields each Character as soon as it is decoded, while the caller
        keeps iterating; ends after idle_timeout seconds of wall time in
        which none came."""
        deadline = time.monotonic() + idle_timeout
        while time.monotonic() < deadline:
            new = self.poll()
            for c in new:
                yield c
            if new:
                deadline = time.monotonic() + idle_timeout
            else:
                time.sleep(0.02)

    def characters_after(self, after_s):
        return [c for c in self.characters if c.start_s >= after_s]

    def wait_until(self, predicate, timeout):
        """Polls until predicate(self) is true; returns its last value."""
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            value = predicate(self)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.02)

    def wait_position(self, seconds, timeout=None):
        """Polls until position_s reaches seconds of sound."""
        timeout = timeout if timeout is not None else seconds - self.position_s + 5
        return self.wait_until(lambda d: d.position_s >= seconds, timeout)
