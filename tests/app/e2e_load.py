"""Morse through a busy machine: keyed through a sound server while the CPUs
that the test holds each run three spinning processes, every character sent
is heard and nothing that was not.

The sound goes through the real keyer and sound library (text_keyer) to a
private PulseAudio server, with the priority that a normal user's program
gets; the test records the null sink's monitor and decodes it. A stream
with too little sound in hand at the server runs dry whenever its audio
thread is late, and each underrun inside a tone splits or shortens it.

TONEWISE_TEXT_KEYER names text_keyer; TONEWISE_LOAD_SECONDS the length of
the keyed text (default 60); TONEWISE_LOAD_CPUS how many CPUs, the last of
those the test may use, are loaded (default 2).
"""

import difflib
import os
import random
import subprocess
import sys
import shutil
import tempfile
import unittest

from keyer_timing import element_s
from morse_decoder import MORSE, MorseDecoder
from sound_load import SDL_STREAM, BusyLoad, drop_raised_priority, log_mark, underruns
from sound_server import SoundServer

TEXT_KEYER = os.environ.get("TONEWISE_TEXT_KEYER", "")
SECONDS = float(os.environ.get("TONEWISE_LOAD_SECONDS", "60"))
WPM, TONE = 20, 1000
CHARACTERS = "Q7ZG098O1JPW.LRAM6B/XD=YCKN23?FU45VHSITE"
PER_CORE = 3
MAX_UNDERRUNS_PER_MINUTE = 6
LOADED_CPUS = int(os.environ.get("TONEWISE_LOAD_CPUS", "2"))


def units(char):
    """Element times of a character with the gap that closes it."""
    code = MORSE[char]
    return sum(1 if e == "." else 3 for e in code) + len(code) - 1 + 3


def text_lasting(seconds, seed=12):
    rng = random.Random(seed)
    text, total = "", 0.0
    while total < seconds:
        char = rng.choice(CHARACTERS)
        text += char
        total += units(char) * element_s(WPM, TONE)
    return text


def mismatch(sent, heard):
    """The differences between two texts, told briefly."""
    parts = []
    for op, a0, a1, b0, b1 in difflib.SequenceMatcher(None, sent, heard).get_opcodes():
        if op != "equal":
            parts.append(f"{op} at {a0}: sent {sent[a0:a1]!r}, heard {heard[b0:b1]!r}")
    return "; ".join(parts[:10])


class LoadTest(unittest.TestCase):
    def setUp(self):
        if not TEXT_KEYER:
            self.skipTest("TONEWISE_TEXT_KEYER is not set")
        self.tmp = tempfile.mkdtemp(prefix="tonewise-load-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The loaded CPUs hold the server, the keyer and the recorder too.
        cpus = sorted(os.sched_getaffinity(0))[-LOADED_CPUS:]
        os.sched_setaffinity(0, cpus)
        self.cpus = cpus
        if not drop_raised_priority():
            self.skipTest("cannot run the sound at a normal user's priority here")

    def test_every_character_sent_is_heard_and_nothing_else(self):
        text = text_lasting(SECONDS)
        log = os.path.join(self.tmp, "server.log")
        with SoundServer(log_path=log) as server, server.record() as recording, \
                BusyLoad(PER_CORE, self.cpus):
            env = dict(os.environ, **server.client_env())
            mark = log_mark(log)
            keyer = subprocess.run([TEXT_KEYER, str(WPM), text], env=env,
                                   capture_output=True, text=True,
                                   timeout=SECONDS * 2 + 60)
            self.assertEqual(keyer.returncode, 0, keyer.stderr)
            count = underruns(log, SDL_STREAM, mark)
            decoder = MorseDecoder(recording.path, unit_s=element_s(WPM, TONE))
            decoder.wait_until(lambda d: len(d.characters) >= len(text), 10)
            decoder.poll()
            decoder.close()
        heard = "".join(c.text or "?" for c in decoder.characters)
        where = (f"{len(text)} characters keyed in {SECONDS:g} s at {WPM} wpm with "
                 f"{PER_CORE} busy processes on each of CPUs {self.cpus}")
        print(f"\n{where}: {count} underruns", file=sys.stderr)
        self.assertEqual(heard, text, f"{where}, {count} underruns: {mismatch(text, heard)}")
        # Not every silence falls inside a tone, so a stream that runs dry
        # can still be decoded; a sound that holds up does not run dry. One
        # underrun may come as the stream closes.
        self.assertLess(count, MAX_UNDERRUNS_PER_MINUTE * SECONDS / 60,
                        f"{where}: the server logged {count} underruns")


if __name__ == "__main__":
    unittest.main()
