"""The sound server restarted twenty times in two minutes, as a desktop's
server may be while it is being set up: after the last restart the sound is
back and the lesson goes on, and the program holds no more descriptors or
threads than before the first. Under the sanitizer build the program's
normal ending also reports nothing. And each return comes soon after the
restarted server first answers."""

import os
import random
import shutil
import sys
import time
import unittest

from e2e_sound_server import BACK, LOST
from sound_server import SoundServer
from tonewise_driver import ProgramTestCase, answer_key, wait_for

RESTARTS = 20
# Restarts timed one by one, as each lands somewhere else in the program's
# rhythm of attempts to reopen.
TIMED_RETURNS = 6
# From the restarted server's first answer to pactl info: the program's next
# attempt (twice a second), its question to the server and the opening, and
# the callback seen at two checks a quarter of a second apart; the first tone
# also waits out the stream that the test asks for.
BACK_WITHIN_S = 1.5
HEARD_WITHIN_S = 2.0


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

    def test_each_return_comes_soon_after_the_restarted_server_answers(self):
        server = SoundServer()
        self.addCleanup(server.close)
        program = self.launch(env=dict(server.client_env(), PULSE_LATENCY_MSEC="200")).start()
        program.start_lesson()
        time.sleep(1.0)
        returns = []
        for restart in range(TIMED_RETURNS):
            backs = program.stderr().count(BACK)
            server.kill()
            self.assertTrue(wait_for(lambda: program.stderr().count(LOST) > restart, 5),
                            f"no word of the loss at restart {restart + 1}: "
                            f"stderr {program.stderr()[-400:]!r}")
            # Some attempts to reopen on no server at all.
            time.sleep(1.0)
            server.start()
            recording = server.record()
            self.addCleanup(recording.stop)
            said = wait_for(lambda: program.stderr().count(BACK) > backs, 10, 0.01)
            back_s = time.monotonic() - server.answered_at
            heard = recording.decoder.wait_until(lambda d: d.sounding() or d.tone_runs(), 10)
            heard_s = time.monotonic() - server.answered_at
            recording.stop()
            self.assertTrue(said and heard, f"restart {restart + 1}: the return said "
                                            f"{bool(said)}, tone heard {bool(heard)} within "
                                            f"10 s; stderr {program.stderr()[-400:]!r}")
            returns.append((back_s, heard_s))
        backs_s, heard_s = zip(*returns)
        print(f"{TIMED_RETURNS} restarts, from the server's first answer: back after "
              f"{' '.join(f'{t:.2f}' for t in backs_s)} s, first tone after "
              f"{' '.join(f'{t:.2f}' for t in heard_s)} s", file=sys.stderr)
        self.assertLessEqual(max(backs_s), BACK_WITHIN_S,
                             f"the sound was said to be back up to {max(backs_s):.2f} s after "
                             f"the restarted server first answered: {backs_s}")
        self.assertLessEqual(max(heard_s), HEARD_WITHIN_S,
                             f"the first tone came up to {max(heard_s):.2f} s after the "
                             f"restarted server first answered: {heard_s}")


if __name__ == "__main__":
    unittest.main()
