#!/usr/bin/env python3
"""A robot learner: takes a lesson from Tonewise the way a person would.

It starts the program with its sound going to a file (SDL's disk driver),
sets the speed with the Speed knob by dragging it, checks from the sound that
the dits have the right length, clicks the code box and then, for as long as
it is told, listens: every character decoded from the sound is answered with
a real key press after a given delay. At a given rate it misses on purpose:
it lets the line stay silent until the program reveals the character and
sends it again, and answers only then.

While it learns it watches the program as a learner cannot: the program must
keep running, keep sending, keep its memory use flat after the first minute,
and activate characters only in the order of its bar graph. A broken rule
ends the run with exit status 1; a robot that could not get going (no window,
the speed could not be set) ends with 2.

Runs on a display of its own, e.g. tests/with-xvfb python3 robot_learner.py
--program build/tonewise --minutes 2.
"""

import argparse
import os
import random
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import tonewise_driver as driver  # noqa: E402
from keyer_timing import element_s  # noqa: E402

# The bars shown at start-up (the symbols are hidden), in the order in which
# the program introduces them; the first four are active from the start.
ORDER = "Q7ZG098O1JPWLRAM6BXDYCKN23FU45VHSITE"
STARTERS = ORDER[:4]

TONE_HZ = 1000.0            # the Tone knob's start value, left alone
START_WPM, WPM_STEP = 20.0, 0.5
KNOB_STEPS = [10.0 + WPM_STEP * i for i in range(41)]
# Measured dits are within 0.2 ms of the keyer's; one tone period more or
# less per element (1 ms at 1000 Hz) must not pass.
DIT_TOLERANCE_S = 0.0006
# A new character starts within one element time of the answer, plus the
# sound that the audio thread had already made; a reveal comes only after
# the program's patience has run out, which is never this soon after an
# answer that the program took.
NEW_AFTER_ANSWER_S = 0.3


def dit_s(wpm, tone_hz=TONE_HZ):
    """The keyer's element time: whole tone periods, close to 1.2 / wpm."""
    return element_s(wpm, tone_hz)


def wpm_of_dit(seconds, tone_hz=TONE_HZ):
    """A knob setting that gives dits of this length. Neighbouring settings
    can round to the same element time (26.5 and 27 wpm do at 1000 Hz)."""
    return min(KNOB_STEPS, key=lambda wpm: abs(dit_s(wpm, tone_hz) - seconds))


def active_bars(bars):
    """The characters whose bars are active, from the bars read off a
    picture of the main window (tonewise_driver.read_bars)."""
    if len(bars) != len(ORDER):
        raise Failure(f"{len(bars)} bars on the screen, not {len(ORDER)}: {bars}")
    return "".join(char for char, bar in zip(ORDER, bars) if bar.active)


def write_wav(raw_path, wav_path, rate=44100, channels=2):
    """Wraps the disk driver's raw samples (S16LE, device format) in a WAV."""
    with open(raw_path, "rb") as raw, wave.open(wav_path, "wb") as wav:
        wav.setnchannels(channels)
        wav.setsampwidth(2)
        wav.setframerate(rate)
        while True:
            block = raw.read(1 << 20)
            if not block:
                break
            wav.writeframes(block[:len(block) - len(block) % (2 * channels)])


class Failure(Exception):
    """The program broke a rule that the robot watches."""


class SetupError(Exception):
    """The robot could not start its lesson."""


class Log:
    """One line per event, on standard output and in a file if asked."""

    def __init__(self, path=None):
        self.file = open(path, "w", buffering=1) if path else None

    def __call__(self, when_s, text):
        line = f"{when_s:9.3f} {text}" if when_s is not None else text
        print(line, flush=True)
        if self.file:
            self.file.write(line + "\n")

    def close(self):
        if self.file:
            self.file.close()


class Exchange:
    """One character as the program teaches it, from its first sending to
    the answer that the program takes."""

    def __init__(self, char, heard_s, missing):
        self.char = char
        self.heard_s = heard_s
        self.missing = missing      # left unanswered on purpose until resent
        self.resends = 0


class Robot:
    def __init__(self, program, args, log):
        self.program = program
        self.sound = program.sound
        self.args = args
        self.log = log
        self.rng = random.Random(args.seed)
        self.lesson_start_s = None
        self.exchange = None
        self.due = None             # wall time of the next key press
        self.answered_at_s = None   # sound time of the last key press
        self.backlog = []           # characters decoded while typing
        self.heard = set()
        self.first_heard = []       # characters after the starters, as first heard
        self.introduced = []        # characters after the starters, as seen active
        self.active = STARTERS
        self.last_shot = 0.0
        self.shot_wanted = False
        self.taught = self.ok = self.reveals = self.misses = self.late = 0
        self.unknown = 0
        self.rss_samples = []       # (seconds into the lesson, KiB)
        self.rss_base = None

    def now_s(self):
        return self.sound.position_s

    # Speed ---------------------------------------------------------------

    def set_speed(self, wpm):
        """Drags the Speed knob to wpm while it keys dits, and checks them.

        The roller moves one step per pixel dragged; every attempt drags by
        the difference between the wanted speed and the one heard.
        """
        heard = START_WPM
        for _ in range(3):
            self.program.mousedown(*driver.SPEED_KNOB)
            try:
                pixels = round((wpm - heard) / WPM_STEP)
                for i in range(1, abs(pixels) + 1):
                    self.program.move(driver.SPEED_KNOB[0] + (i if pixels > 0 else -i),
                                      driver.SPEED_KNOB[1])
                    time.sleep(0.005)
                dit = self.measure_dit()
            finally:
                self.program.mouseup()
            heard = wpm_of_dit(dit)
            self.log(self.now_s(), f"speed knob dragged {pixels:+d} px: dits of "
                     f"{dit * 1000:.1f} ms, {heard:g} wpm (want {dit_s(wpm) * 1000:.1f} ms)")
            if abs(dit - dit_s(wpm)) < DIT_TOLERANCE_S:
                self.sound.fixed_unit_s = dit
                return dit
        raise SetupError(f"the Speed knob did not reach {wpm:g} wpm: dits of "
                         f"{dit * 1000:.1f} ms, want {dit_s(wpm) * 1000:.1f} ms")

    def measure_dit(self):
        """The median length of the dits keyed from a moment from now."""
        self.sound.poll()
        after = self.now_s() + 0.15       # the new setting applies in silence
        runs = self.sound.wait_until(lambda d: len(d.tone_runs(after)) >= 5, 5)
        lengths = sorted(r.length_s for r in self.sound.tone_runs(after))
        if not runs or not lengths:
            raise SetupError("holding the Speed knob keyed no dits")
        return lengths[len(lengths) // 2]

    # The lesson ----------------------------------------------------------

    def start_lesson(self):
        # The knob's last dit and its closing silence must not count as a
        # character of the lesson: after the release the repeat's gap and
        # four silent element times follow, and a dit heard before them
        # has by then been taken for a character.
        dit = self.sound.fixed_unit_s

        def quiet(d):
            last = d.tone_runs()
            return not d.sounding() and (not last or d.position_s - last[-1].end_s > 6 * dit)
        if not self.sound.wait_until(quiet, 3):
            raise SetupError("the Speed knob's dits went on after it was let go")
        self.lesson_start_s = self.now_s()
        self.program.start_lesson()
        self.log(self.now_s(), "clicked the code box")

    def run(self, seconds):
        start = time.monotonic()
        last_heard = start
        next_rss = start
        while time.monotonic() - start < seconds:
            now = time.monotonic()
            if not self.program.running():
                raise Failure(f"the program died with status {self.program.process.poll()}")
            heard = self.backlog + self.sound.poll()
            self.backlog = []
            for ch in heard:
                if ch.start_s >= self.lesson_start_s:
                    self.hear(ch)
                    last_heard = now
            if self.due is not None and now >= self.due:
                self.answer()
            if now - last_heard > self.args.stall:
                raise Failure(f"nothing sent for {self.args.stall:g} s while the "
                              f"code box has the focus")
            if now >= next_rss:
                self.check_memory(now - start)
                next_rss = now + 5
            time.sleep(0.005)
        self.check_bars(force=True)

    def hear(self, ch):
        if ch.text is None:
            self.unknown += 1
            self.log(ch.start_s, f"heard {ch.code} (no such character), ignored")
            return
        if self.is_resend(ch):
            self.resent(ch)
        else:
            self.new_exchange(ch)
        self.answered_at_s = None

    def is_resend(self, ch):
        """The program sends again only what it has not had answered."""
        if self.exchange is None:
            return False
        if self.answered_at_s is None:
            return True
        if ch.text != self.exchange.char:
            return False
        return not 0 <= ch.start_s - self.answered_at_s <= NEW_AFTER_ANSWER_S

    def new_exchange(self, ch):
        if self.exchange is not None:
            self.finish_exchange()
        missing = self.rng.random() < self.args.miss_rate
        self.exchange = Exchange(ch.text, ch.start_s, missing)
        note = ""
        if ch.text not in self.heard:
            self.heard.add(ch.text)
            note = ", first time"
            if ch.text not in STARTERS:
                self.first_heard.append(ch.text)
            self.shot_wanted = True
        if missing:
            self.misses += 1
            self.due = None
            self.log(ch.start_s, f"heard {ch.text} {ch.code}{note}: missing it on purpose")
        else:
            self.due = time.monotonic() + self.args.delay
            self.log(ch.start_s, f"heard {ch.text} {ch.code}{note}: answering")

    def resent(self, ch):
        ex = self.exchange
        ex.resends += 1
        self.reveals += 1
        why = "missed on purpose" if ex.missing else "answer not taken in time"
        if not ex.missing and ex.resends == 1:
            self.late += 1
        if ch.text != ex.char:
            why += f", first heard as {ex.char}"
            ex.char = ch.text
        self.log(ch.start_s, f"heard {ch.text} again after {ch.gap_before_s or 0:.2f} s "
                 f"of silence: revealed ({why}); answering")
        self.due = time.monotonic() + self.args.delay

    def finish_exchange(self):
        self.taught += 1
        if self.exchange.resends == 0:
            self.ok += 1

    def answer(self):
        char = self.exchange.char
        self.due = None
        self.program.key(driver.answer_key(char))
        self.backlog += self.sound.poll()
        self.answered_at_s = self.now_s()
        self.log(self.answered_at_s, f"typed {driver.answer_key(char)}")
        self.check_bars()

    # Watching the program ------------------------------------------------

    def check_bars(self, force=False):
        """Reads the active bars now and then, and whenever a character was
        first heard; they must grow in the graph's order, and every
        character heard must be active."""
        if not (force or self.shot_wanted or time.monotonic() - self.last_shot > 10):
            return
        self.last_shot = time.monotonic()
        self.shot_wanted = False
        active = active_bars(driver.read_bars(self.program.screenshot()))
        if active != ORDER[:len(active)] or len(active) < len(STARTERS):
            raise Failure(f"active bars {' '.join(active)} are not the first "
                          f"{len(active)} of {' '.join(ORDER)}")
        for char in active[len(self.active):]:
            self.introduced.append(char)
            self.log(self.now_s(), f"introduced {char} (its bar is active)")
        self.active = active
        stray = sorted(self.heard - set(active))
        if stray:
            raise Failure(f"sent {' '.join(stray)}, whose bars are not active "
                          f"(active: {' '.join(active)})")
        if self.first_heard != list(ORDER[4:4 + len(self.first_heard)]):
            raise Failure(f"new characters first heard in the order "
                          f"{' '.join(self.first_heard)}, not {' '.join(ORDER[4:])}")

    def check_memory(self, lesson_s):
        kib = driver.memory_kib(self.program.process.pid)
        if kib is None:
            return
        if self.rss_samples and lesson_s // 60 > self.rss_samples[-1][0] // 60:
            self.log(self.now_s(), f"memory at minute {int(lesson_s // 60)}: "
                     f"VmRSS {kib / 1024:.1f} MiB")
        self.rss_samples.append((lesson_s, kib))
        if self.rss_base is None and lesson_s >= 60:
            self.rss_base = kib
        if self.rss_base is not None and kib > self.rss_base + self.args.max_growth * 1024:
            raise Failure(f"memory grew from {self.rss_base / 1024:.1f} MiB at minute one "
                          f"to {kib / 1024:.1f} MiB, more than {self.args.max_growth:g} MiB")

    def summary(self, minutes):
        peak = max((k for _, k in self.rss_samples), default=0)
        growth = (f", {(peak - self.rss_base) / 1024:+.1f} MiB over minute one"
                  if self.rss_base is not None else "")
        answered = self.taught + (self.answered_at_s is not None)
        return [
            f"summary: {minutes:g} min at {self.args.wpm:g} wpm, answer delay {self.args.delay:g} s, "
            f"seed {self.args.seed}",
            f"characters taught: {answered} ({self.ok} answered first time), "
            f"over {len(self.active)} active characters",
            f"introduced, in order: {' '.join(self.introduced) or 'none'}",
            f"first heard, in order: {' '.join(self.first_heard) or 'none'}",
            f"misses on purpose: {self.misses}; reveals: {self.reveals} "
            f"({self.late} of them not on purpose); undecodable sounds: {self.unknown}",
            f"peak memory: VmRSS {peak / 1024:.1f} MiB{growth}",
        ]


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Learns Morse with Tonewise like a person: listens to its sound, "
                    "types answers, and checks the program as it goes.")
    p.add_argument("--program", required=True, help="the tonewise program to run")
    p.add_argument("--minutes", type=float, default=2.0, help="length of the lesson")
    p.add_argument("--delay", type=float, default=0.3,
                   help="seconds between hearing a character and typing it")
    p.add_argument("--miss-rate", type=float, default=0.03,
                   help="fraction of characters left unanswered until revealed")
    p.add_argument("--wpm", type=float, default=30.0,
                   help="speed to set with the Speed knob (10 to 30, steps of 0.5)")
    p.add_argument("--log", help="also write the event log to this file")
    p.add_argument("--screenshot", help="picture of the window at the end (PNG, PPM...)")
    p.add_argument("--wav", help="the program's sound as a WAV file")
    p.add_argument("--seed", type=int, default=None, help="seed of the misses")
    p.add_argument("--expect-introduced", type=int, default=0,
                   help="fail unless this many characters were introduced")
    # Over five minutes of lessons VmRSS grows by about 0.1 MiB after the
    # first minute; 2 MiB still catches a leak of 1.2 KiB per character
    # taught in a half-hour run (about 1700 characters).
    p.add_argument("--max-growth", type=float, default=2.0,
                   help="MiB that VmRSS may grow over its value at minute one")
    p.add_argument("--stall", type=float, default=20.0,
                   help="seconds without a character sent that count as a hang")
    p.add_argument("program_args", nargs="*", help="options for the program (after --)")
    args = p.parse_args(argv)
    if args.seed is None:
        args.seed = int(time.time())
    if not 10 <= args.wpm <= 30:
        p.error("--wpm must be from 10 to 30")
    return args


def main(argv=None):
    args = parse_args(argv)
    driver.PROGRAM = os.path.abspath(args.program)
    log = Log(args.log)
    status = 0
    program = driver.Tonewise(*args.program_args)
    robot = Robot(program, args, log)
    try:
        program.start(size=None)
        robot.set_speed(args.wpm)
        robot.start_lesson()
        robot.run(args.minutes * 60)
        if len(robot.introduced) < args.expect_introduced:
            raise Failure(f"{len(robot.introduced)} characters introduced, "
                          f"expected at least {args.expect_introduced}")
    except Failure as e:
        log(robot.now_s(), f"FAILED: {e}")
        status = 1
    except (SetupError, AssertionError) as e:
        log(robot.now_s(), f"could not learn: {e}")
        status = 2
    finally:
        for line in robot.summary(args.minutes):
            log(None, line)
        if args.screenshot and program.wid and program.running():
            subprocess.run(["import", "-window", str(program.wid), args.screenshot],
                           check=False, timeout=30)
            log(None, f"screenshot: {args.screenshot}")
        if program.running():
            program.process.kill()
            program.process.wait()
        if args.wav and os.path.exists(program.sound_path):
            write_wav(program.sound_path, args.wav)
            log(None, f"sound: {args.wav}")
        program.close()
        log.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
