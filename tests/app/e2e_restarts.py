"""The sound server restarted twenty times in two minutes, as a desktop's
server may be while it is being set up: after the last restart the sound is
back and the lesson goes on, and the program holds no more descriptors or
threads than before the first. Under the sanitizer build the program's
normal ending also reports nothing."""

import os
import random
import shutil
import sys
import time
import unittest

from sound_server import SoundServer
from tonewise_driver import ProgramTestCase, answer_key, wait_for

RESTARTS = 20
LOST = b"tonewise: the sound device was lost ("


def installed(*tools):
    return all(shutil.which(tool) for tool in tools)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


@unittest.skipUnless(installed("pulseaudio", "pacat", "pactl"),
                     "needs pulseaudio and pulseaudio-utils")
class RestartsTest(ProgramTestCase):
    def test_twenty_restarts_leave_the_sound_back_and_nothing_behind(self):
        server = SoundServer()
        self.addCleanup(server.close)
        # Room to spare for the stream, as under a sanitizer beside other
        # tests the usual latency runs dry now and then.
        program = self.launch(env=dict(server.client_env(), PULSE_LATENCY_MSEC="200")).start()
        program.start_lesson()
        time.sleep(1.0)
        pid = program.process.pid
        before = descriptors(pid), threads(pid)

        rng = random.Random(16)
        for restart in range(RESTARTS):
            server.restart()
            time.sleep(rng.uniform(1.0, 3.0))
            self.assertTrue(program.running(), f"the program ended at restart {restart + 1}")

        recording = server.record()
        self.addCleanup(recording.stop)
        heard = recording.decoder.wait_character(10)
        self.assertIsNotNone(heard, "no Morse within 10 s of the last restart; "
                                    f"stderr {program.stderr()[-400:]!r}")
        # Threads and descriptors of a reopening still under way settle.
        self.assertTrue(wait_for(lambda: (descriptors(pid), threads(pid)) == before, 5),
                        f"descriptors and threads were {before} before the restarts and "
                        f"{(descriptors(pid), threads(pid))} after")
        program.key(answer_key(heard.text))
        self.assertIsNotNone(recording.decoder.wait_character(6, after_s=heard.end_s + 0.01),
                             "the lesson did not go on after the answer")

        said = program.stderr()
        self.assertLessEqual(said.count(LOST), RESTARTS,
                             f"more than one loss line per restart: {said[-600:]!r}")
        print(f"{RESTARTS} restarts: {said.count(LOST)} losses seen, "
              f"{len(said.splitlines())} lines on standard error", file=sys.stderr)
        program.key("Escape")
        status = program.wait_exit(10)
        self.assertEqual(status, 0, f"Escape after the restarts ended with status {status}; "
                                    f"stderr {program.stderr()[-1500:]!r}")
        self.assertNotIn(b"Sanitizer", program.stderr(), "a sanitizer reported a fault")


if __name__ == "__main__":
    unittest.main()
