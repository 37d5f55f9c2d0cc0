"""Tonewise keeps no files: a whole lesson adds nothing to the user's home.

The font library keeps a cache of its own in the home, ~/.cache/fontconfig,
for any program that draws text, whenever the system's cache is out of date
for a font folder (a font package changed one after the system's cache was
built). That cache is filled before the program starts, so that what is
left to compare is what Tonewise and its toolkit write.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from tonewise_driver import ProgramTestCase, answer_key, wait_for


def entries_below(folder):
    """Every folder and file below folder, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, folders, files in os.walk(folder) for name in folders + files)


def fill_font_cache(env):
    """Lets the font library bring its cache in env's home up to date, as
    any program that lists the fonts does."""
    if shutil.which("fc-list") is None:
        raise AssertionError("fc-list, of the font library's tools (Debian's package "
                             "fontconfig), is needed to fill the font cache")
    result = subprocess.run(["fc-list"], env=env, capture_output=True, text=True,
                            timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"fc-list failed: {result.stderr.strip()}")


class FilesTest(ProgramTestCase):
    def test_a_lesson_with_a_tooltip_writes_nothing_in_the_home_folder(self):
        home = tempfile.mkdtemp(prefix="tonewise-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        env = {"HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        fill_font_cache(dict(os.environ, **env))
        before = entries_below(home)
        program = self.launch(env=env).start()
        # A tooltip makes the toolkit read its options, which is when it
        # would otherwise create its preferences file.
        windows = len(program.windows())
        program.move(300, 100)
        program.move(305, 105)
        self.assertTrue(wait_for(lambda: len(program.windows()) > windows, 5),
                        "no tooltip appeared over the bars")
        first = self.lesson(program)
        program.key(answer_key(first.text))
        self.assertIsNotNone(program.wait_character(5, after_s=first.end_s + 0.01),
                             "the lesson did not go on after the answer")
        program.key("Escape")
        self.assertEqual(program.wait_exit(), 0, "Escape did not end the program")
        added = sorted(set(entries_below(home)) - set(before))
        self.assertEqual(added, [],
                         f"the program added these to the home folder {home}, which "
                         f"held {before} when it started, after the font library "
                         f"had brought its own cache up to date")


if __name__ == "__main__":
    unittest.main()
