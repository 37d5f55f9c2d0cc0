"""Tonewise keeps no files: a whole lesson leaves the user's home as it was."""

import os
import shutil
import tempfile
import unittest

from tonewise_driver import ProgramTestCase, answer_key, wait_for


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


class FilesTest(ProgramTestCase):
    def test_a_lesson_with_a_tooltip_writes_nothing_in_the_home_folder(self):
        home = tempfile.mkdtemp(prefix="tonewise-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        program = self.launch(env={"HOME": home,
                                   "XDG_CONFIG_HOME": os.path.join(home, ".config")}).start()
        # A tooltip makes the toolkit read its options, which is when it
        # would otherwise create its preferences file.
        before = len(program.windows())
        program.move(300, 100)
        program.move(305, 105)
        self.assertTrue(wait_for(lambda: len(program.windows()) > before, 5),
                        "no tooltip appeared over the bars")
        first = self.lesson(program)
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(5, after_s=first.end_s + 0.01),
                             "the lesson did not go on after the answer")
        program.key("Escape")
        self.assertEqual(program.wait_exit(), 0, "Escape did not end the program")
        self.assertEqual(files_below(home), [],
                         f"the program left files in the home folder {home}")


if __name__ == "__main__":
    unittest.main()
