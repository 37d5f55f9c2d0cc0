"""The sound server dies in the middle of a lesson and is started again.

The program plays through a private PulseAudio server, and again through
PipeWire's pulse server where that is installed (sound_server.py); the Morse
is decoded from the server's null sink, before the crash and from the new
server after it.
"""

import shutil
import sys
import time
import unittest

from sound_server import PipeWireServer, SoundServer
from tonewise_driver import (HEIGHT, WIDTH, ProgramTestCase, answer_key,
                             code_box_ink, read_bars, wait_for, xdo)

LOST = b"tonewise: the sound device was lost ("
BACK = b"tonewise: the sound device is back\n"


def installed(*tools):
    return all(shutil.which(tool) for tool in tools)


class RestartCases:
    """The cases, for a server_class of sound_server.py."""

    def setUp(self):
        self.server = self.server_class()
        self.addCleanup(self.server.close)

    def record(self):
        recording = self.server.record()
        self.addCleanup(recording.stop)
        return recording.decoder

    def assert_follows_a_resize(self, program, when):
        """The window is laid out again at a new size and back: its events
        are handled, whatever the sound does."""
        for width, height in [(WIDTH + 200, HEIGHT + 60), (WIDTH, HEIGHT)]:
            xdo("windowsize", program.wid, width, height)
            shot = program.screenshot_when(
                lambda s: s.w == width and read_bars(s)
                and read_bars(s)[-1].right >= width - 20, timeout=5)
            bars = read_bars(shot)
            self.assertTrue(shot.w == width and bars and bars[-1].right >= width - 20,
                            self.shown(shot, f"resized{width}",
                                       f"the window did not follow a resize to "
                                       f"{width}x{height} {when}: {bars[-1:]}"))

    def start_lesson(self):
        """Starts the program on the server and its lesson; returns the
        program and the first character heard."""
        sound = self.record()
        # Under a sanitizer, beside other tests, the stream at its usual
        # latency runs dry now and then and the Morse is garbled; what is
        # tested here is the restart, so the stream gets room to spare.
        env = dict(self.server.client_env(), PULSE_LATENCY_MSEC="200")
        program = self.launch(env=env).start()
        clicked = sound.position_s
        program.start_lesson()
        first = sound.wait_character(5, after_s=clicked)
        self.assertIsNotNone(first, "nothing sounded after the click on the code box")
        return program, first

    def assert_sound_back(self, program, first, restarted, how):
        """The new server hears the character being taught again within
        10 s of its start, and the lesson goes on with the answer."""
        sound = self.record()
        again = sound.wait_character(10)
        heard_after = time.monotonic() - restarted
        self.assertIsNotNone(again, "no Morse from the new server within 10 s of its start; "
                                    f"stderr {program.stderr()!r}")
        print(f"sound server {how}: Morse decoded {heard_after:.2f} s after the restart",
              file=sys.stderr)
        self.assertEqual(again.code, first.code,
                         f"the character being taught ({first!r}) was not sent again "
                         f"once back, but {again!r}")
        program.key(answer_key(first.text))
        self.assertIsNotNone(sound.wait_character(6, after_s=again.end_s + 0.01),
                             "the lesson did not go on after the answer")
        shot = program.screenshot()
        self.assertIsNotNone(code_box_ink(shot), self.shown(
            shot, "answered", "the answer was not recorded in the code box"))
        self.assertTrue(program.running(), "the program ended")

    def test_sound_comes_back_by_itself_after_the_server_is_killed(self):
        program, first = self.start_lesson()
        self.server.kill()
        killed = time.monotonic()
        self.assertTrue(wait_for(lambda: LOST in program.stderr(), 5),
                        f"no word of the lost sound: stderr {program.stderr()!r}")
        self.assert_follows_a_resize(program, "while the sound was lost")
        # Past the patience of 3.5 s: silence that nobody heard must not
        # reveal the character, which would count as a miss.
        time.sleep(max(0.0, killed + 4.5 - time.monotonic()))
        shot = program.screenshot()
        self.assertIsNone(code_box_ink(shot), self.shown(
            shot, "lost", "the character was revealed while the sound was lost"))
        self.assertTrue(program.running(), "the program ended while the sound was lost")

        self.server.start()
        self.assert_sound_back(program, first, time.monotonic(), "down 4.5 s")
        said = program.stderr()
        self.assertEqual(said.count(LOST), 1, f"one line for the loss, not {said!r}")
        self.assertEqual(said.count(BACK), 1, f"one line for the return, not {said!r}")

    def test_a_server_restarted_at_once_is_taken_up_again(self):
        # As a desktop restarts its server: the program may find the new one
        # already there when it notices that the old one has gone.
        program, first = self.start_lesson()
        self.server.restart()
        self.assert_sound_back(program, first, time.monotonic(), "restarted at once")
        said = program.stderr()
        self.assertLessEqual(said.count(LOST), 1, f"one line for the loss at most, not {said!r}")
        self.assertEqual(said.count(BACK), said.count(LOST),
                         f"a return for each loss said, not {said!r}")


@unittest.skipUnless(installed("pulseaudio", "pacat", "pactl"),
                     "needs pulseaudio and pulseaudio-utils")
class PulseAudioTest(RestartCases, ProgramTestCase):
    server_class = SoundServer


# Not among the test packages: on a desktop with PulseAudio, installing
# PipeWire's pulse server would have the two contend for the user's session.
@unittest.skipUnless(installed("pipewire", "pipewire-pulse", "wireplumber",
                               "dbus-daemon", "pacat", "pactl"),
                     "needs pipewire, pipewire-pulse, wireplumber and dbus-daemon")
class PipeWireTest(RestartCases, ProgramTestCase):
    server_class = PipeWireServer


if __name__ == "__main__":
    unittest.main()
