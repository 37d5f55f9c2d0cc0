"""The ways the program ends, and what the command line can set."""

import os
import signal
import time
import unittest

from tonewise_driver import (PROGRAM, QUIT, TONEWISE_MENU, ProgramTestCase,
                             geometry, xprop)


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

    def test_signals_escape_and_quit_end_with_status_0(self):
        def send(sig):
            return lambda program: program.signal(sig)
        cases = [
            # how, while a character sounds (or paused, before the first click)
            ("SIGHUP", True, send(signal.SIGHUP)),
            ("SIGINT", True, send(signal.SIGINT)),
            ("SIGQUIT", True, send(signal.SIGQUIT)),
            ("SIGTERM", True, send(signal.SIGTERM)),
            ("SIGTERM", False, send(signal.SIGTERM)),
            # Escape reaches the main window, as the code box declines it.
            ("Escape", True, lambda program: program.key("Escape")),
            ("Quit", True, lambda program: program.menu(TONEWISE_MENU, QUIT, 4)),
        ]
        for how, sounding, end in cases:
            with self.subTest(how=how, sounding=sounding):
                program = self.launch()
                if sounding:
                    self.start_sounding(program)
                else:
                    program.start()
                end(program)
                self.assert_ends_with(program, 0, how)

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

    def test_window_title_is_the_program_name_or_the_title_option(self):
        cases = [
            # arguments, the title that the window system shows; without
            # -title the toolkit names the window after the program's file
            ((), os.path.basename(PROGRAM)),
            (("-title", "Morse practice"), "Morse practice"),
        ]
        for args, title in cases:
            with self.subTest(args=args):
                program = self.launch(*args).start()
                self.assertEqual(program.title(), title)
                self.assertIn(f'"{title}"', xprop(program.wid, "WM_NAME"))
                program.close()

if __name__ == "__main__":
    unittest.main()
