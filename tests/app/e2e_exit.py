"""The ways the program ends, and what the command line can set."""

import signal
import time
import unittest

from tonewise_driver import (QUIT, TONEWISE_MENU, ProgramTestCase, geometry,
                             xprop)


class ExitTest(ProgramTestCase):
    def start_sounding(self, program):
        """Starts the lesson and returns once a character is sounding."""
        program.start()
        program.start_lesson()
        self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5),
                        "nothing sounded after the click on the code box")

    def assert_ends_with(self, program, status, how):
        code = program.wait_exit(3)
        self.assertIsNotNone(code, f"still running 3 s after {how}")
        self.assertEqual(code, status, f"exit status after {how}")

    def test_termination_signals_end_with_status_0(self):
        cases = [
            (signal.SIGHUP, True),
            (signal.SIGINT, True),
            (signal.SIGQUIT, True),
            (signal.SIGTERM, True),
            (signal.SIGTERM, False),   # paused, waiting for the first click
        ]
        for sig, sounding in cases:
            with self.subTest(signal=sig.name, sounding=sounding):
                program = self.launch()
                if sounding:
                    self.start_sounding(program)
                else:
                    program.start()
                program.signal(sig)
                self.assert_ends_with(program, 0, sig.name)

    def test_escape_in_the_code_box_ends_with_status_0(self):
        program = self.launch()
        self.start_sounding(program)
        program.key("Escape")
        self.assert_ends_with(program, 0, "Escape")

    def test_quit_from_the_menu_ends_with_status_0(self):
        program = self.launch()
        self.start_sounding(program)
        program.menu(TONEWISE_MENU, QUIT, 4)
        self.assert_ends_with(program, 0, "Quit")

    def test_without_a_sound_device_it_says_so_and_shows_no_window(self):
        program = self.launch(audio_driver="nonexistent")
        seen = []
        deadline = time.monotonic() + 10
        while program.running() and time.monotonic() < deadline:
            seen += [geometry(w) for w in program.windows()]
            time.sleep(0.01)
        self.assert_ends_with(program, 1, "a failed sound open")
        self.assertEqual(program.stdout(), b"no sound\n")
        self.assertEqual([g for g in seen if g and g.mapped], [],
                         "a window was shown")

    def test_title_option_names_the_window(self):
        program = self.launch("-title", "Morse practice").start()
        self.assertEqual(program.title(), "Morse practice")
        self.assertIn('"Morse practice"', xprop(program.wid, "WM_NAME"))


if __name__ == "__main__":
    unittest.main()
