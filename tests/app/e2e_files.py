"""Tonewise keeps no files and starts nothing that outlives it: a whole
lesson adds nothing to the user's home and leaves no process behind, both
outside a session bus, where the bus library would otherwise start one
(dbus-launch, with dbus-x11 installed), and on the session's own bus.

The font library keeps a cache of its own in the home, ~/.cache/fontconfig,
for any program that draws text, whenever the system's cache is out of date
for a font folder (a font package changed one after the system's cache was
built). That cache is filled before the program starts, so that what is
left to compare is what Tonewise and its toolkit write.
"""

import os
import shutil
import signal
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


def processes_of_home(home):
    """The running processes whose HOME is home, as (pid, command line):
    what the program, the only one given that home, started and left."""
    found = []
    marker = f"HOME={home}".encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if marker not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                words = cmdline.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        found.append((int(pid), " ".join(words).strip()))
    return found


def start_session_bus(runtime):
    """A session bus of the test's own at the user's bus socket in runtime,
    where the bus library looks when no address is set; None when
    dbus-daemon (Debian's package dbus) is not installed."""
    if shutil.which("dbus-daemon") is None:
        return None
    socket = os.path.join(runtime, "bus")
    daemon = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile",
         f"--address=unix:path={socket}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(socket), 5):
        daemon.kill()
        daemon.wait()
        raise AssertionError("the test's own dbus-daemon did not start")
    return daemon


class FilesTest(ProgramTestCase):
    def lesson_in_a_fresh_home(self, bus):
        """A lesson with a tooltip, in a home and runtime folder of its own,
        and a session bus there when bus is true; returns the home, what it
        held before and what the lesson added, and the processes left."""
        home = tempfile.mkdtemp(prefix="tonewise-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        runtime = tempfile.mkdtemp(prefix="tonewise-runtime-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        env = {"HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_RUNTIME_DIR": runtime,
               "DBUS_SESSION_BUS_ADDRESS": None}
        fill_font_cache({**os.environ, **{k: v for k, v in env.items() if v}})
        if bus:
            daemon = start_session_bus(runtime)
            if daemon is None:
                self.skipTest("needs dbus-daemon (Debian's package dbus)")
            self.addCleanup(daemon.wait)
            self.addCleanup(daemon.kill)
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
        left = processes_of_home(home)
        for pid, _ in left:
            os.kill(pid, signal.SIGTERM)
        added = sorted(set(entries_below(home)) - set(before))
        return home, before, added, [command for _, command in left]

    def test_a_lesson_writes_nothing_in_the_home_and_leaves_nothing_running(self):
        for bus, where in ((False, "outside a session bus"),
                           (True, "on the session bus in the runtime folder")):
            with self.subTest(where):
                home, before, added, left = self.lesson_in_a_fresh_home(bus)
                self.assertEqual(left, [],
                                 f"{where}, the program left these running after it "
                                 f"ended (HOME={home})")
                self.assertEqual(added, [],
                                 f"{where}, the program added these to the home folder "
                                 f"{home}, which held {before} when it started, after "
                                 f"the font library had brought its own cache up to date")


if __name__ == "__main__":
    unittest.main()
