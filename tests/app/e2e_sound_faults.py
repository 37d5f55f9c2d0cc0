"""The sound server fails the program short of going away for good.

It stops answering (SIGSTOP), or something that never answers takes its
socket; it loses its only sink; PipeWire restarts under SDL's own driver for
it; the X server goes while the sound hangs. Through a private PulseAudio
server, and again through PipeWire's pulse server where that is installed
(sound_server.py), the window keeps answering and ends when asked, the
program says what it waits for and why it gives up, it stays with the
server rather than moving to another device, and the Morse comes back,
decoded from the server's null sink.

A program that gets these wrong hangs for tens of seconds or crashes, so
every wait here has a bound and every case closes its program, whatever it
does.
"""

import contextlib
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_sound_server import BACK, LOST, RestartCases, installed
from sound_server import PipeWireServer, SoundServer
from tonewise_driver import (PROGRAM, QUIT, TONEWISE_MENU, ProgramTestCase,
                             answer_key, close_through_window_manager,
                             code_box_ink, geometry, wait_for, window_name,
                             window_manager_running, xdo, xprop)

WAITING = b"tonewise: waiting for the sound server"
LOST_TITLE = " (sound lost, reconnecting)"
# Patience at the start of a lesson: this much silence reveals the character.
PATIENCE_S = 3.5
# At start-up the program says soon that it waits for the server, and gives
# up some ten seconds on; the bounds leave room for a slow start.
SAYS_IT_WAITS_S = 3.0
GIVES_UP_S = 12.5

# What takes the killed server's place and never answers.
STOPPED, LISTENER = "stopped server", "silent listener"

# ALSA's default as a home's .asoundrc gives it: a device that takes any
# sound without a server, the same writing to a file (format), and ALSA's
# way to the sound server (its pulse plugin).
ALSA_NULL = "pcm.!default { type null }\n"
ALSA_FILE = 'pcm.!default { type file slave.pcm "null" file "%(home)s/alsa.raw" format "raw" }\n'
ALSA_THROUGH_SERVER = "pcm.!default { type pulse }\nctl.!default { type pulse }\n"


def alsa_reaches_the_server():
    """Whether ALSA has its plugin for the sound server (libasound2-plugins)."""
    return bool(glob.glob("/usr/lib*/alsa-lib/libasound_module_pcm_pulse.so")
                or glob.glob("/usr/lib*/*/alsa-lib/libasound_module_pcm_pulse.so"))


def stderr_lines(program):
    return program.stderr().decode(errors="replace").splitlines()


def said(program):
    """The end of the program's standard error, for a failure message."""
    return program.stderr()[-600:]


def click_menu(program, bound):
    """Clicks the main menu's title; returns its popup, or None if that did
    not open within bound seconds."""
    return program.popup_menu(TONEWISE_MENU, bound, interval=0.01)


def driver_name(driver):
    return driver or "unset"


class PrivateDisplay:
    """An X server of the test's own, which it can take away from the
    program; started as tests/with-xvfb starts its own."""

    def __init__(self):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as numbers:
            ready, _, _ = select.select([numbers], [], [], 20)
            number = numbers.readline().strip() if ready else ""
        if not number:
            self.stop()
            raise RuntimeError("the private X server did not start")
        self.name = f":{number}"

    @contextlib.contextmanager
    def current(self):
        """Makes it the display of everything started meanwhile: the
        program, and the driver's xdotool, xwininfo and import."""
        before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.name
        try:
            yield self
        finally:
            if before is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = before

    def stop(self):
        """Ends the X server, and with it every client's connection.
        SIGTERM, so that it removes its socket and lock file from /tmp."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class FaultCases:
    """The cases, for a server_class of sound_server.py."""

    def setUp(self):
        self.server = self.server_class()
        self.addCleanup(self.server.close)
        self.server_used = False
        self.stack = None
        self.listener = None

    # Steps that the restart tests take too.
    record = RestartCases.record
    assert_follows_a_resize = RestartCases.assert_follows_a_resize

    @contextlib.contextmanager
    def case(self, **params):
        """A subTest on a server as setUp made it, which closes what it
        started whether or not it passes: a program that a case left hanging
        would play into the next case's recording once it woke."""
        with self.subTest(**params), contextlib.ExitStack() as stack:
            if self.server_used:
                self.server.restart()
            self.server_used = True
            self.stack = stack
            try:
                yield stack
            finally:
                self.stack = None

    def launch_on_server(self, *args, driver="pulseaudio", env=None):
        """The program on the server; driver None leaves SDL to choose."""
        # A sanitizer build beside other tests runs the stream dry at its
        # usual latency and garbles the Morse, as in the restart tests.
        env = {**self.server.client_env(), "PULSE_LATENCY_MSEC": "200",
               "SDL_AUDIODRIVER": driver, **(env or {})}
        program = self.launch(*args, env=env)
        if self.stack is not None:
            self.stack.callback(program.close)
        return program

    def start_lesson(self, *args, **kwargs):
        """Starts the program on the server and its lesson; returns the
        program and the first character heard."""
        sound = self.record()
        program = self.launch_on_server(*args, **kwargs).start()
        clicked = sound.position_s
        program.start_lesson()
        first = sound.wait_character(5, after_s=clicked)
        self.assertIsNotNone(first, "nothing sounded after the click on the code box")
        return program, first

    def wait_loss(self, program, timeout=5):
        """Waits for the line that says the sound is lost; returns when."""
        self.assertTrue(wait_for(lambda: LOST in program.stderr(), timeout),
                        f"no word of the lost sound within {timeout} s: "
                        f"status {program.process.poll()}, stderr {said(program)!r}")
        return time.monotonic()

    def assert_one_outage(self, program):
        """One line for the loss and one for the return, however many
        attempts to reconnect there were in between."""
        lines = stderr_lines(program)
        for line, what in [(LOST, "loss"), (BACK, "return")]:
            self.assertEqual(sum(text.startswith(line.decode().rstrip("\n")) for text in lines), 1,
                             f"one line for the {what}, not {lines[-8:]}")

    def assert_morse_back(self, program, first, since, how, timeout=10):
        """The server hears the character being taught again within timeout
        seconds of since, when it was given back."""
        sound = self.record()
        again = sound.wait_character(max(0.5, since + timeout - time.monotonic()))
        self.assertIsNotNone(again, f"no Morse from the server within {timeout} s of "
                                    f"{how}: status {program.process.poll()}, "
                                    f"stderr {said(program)!r}")
        print(f"{self.server_class.__name__}, {how}: Morse decoded "
              f"{time.monotonic() - since:.2f} s after", file=sys.stderr)
        self.assertEqual(again.code, first.code,
                         f"the character being taught ({first!r}) was not sent again "
                         f"once back, but {again!r}")
        return sound, again

    def assert_ended(self, program, status, how, timeout):
        code = program.wait_exit(timeout)
        self.assertIsNotNone(code, f"still running {timeout} s after {how}; "
                                   f"stderr {said(program)!r}")
        self.assertEqual(code, status, f"exit status after {how}; "
                                       f"stderr {said(program)!r}")

    def home_with_alsa(self, asoundrc):
        """A home of the case's own whose .asoundrc gives ALSA's default
        (%(home)s in it stands for the home); returns the home and the
        variables that lead the program there."""
        home = tempfile.mkdtemp(prefix="tonewise-e2e-home-")
        (self.stack.callback if self.stack else self.addCleanup)(
            shutil.rmtree, home, ignore_errors=True)
        if asoundrc:
            with open(os.path.join(home, ".asoundrc"), "w") as f:
                f.write(asoundrc % {"home": home})
        return home, {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}

    # Something on the socket that never answers ---------------------------

    def hang(self, kind):
        """Puts on the socket of the killed server something that takes the
        program's connection and never answers; returns what gives a real
        server back."""
        if kind == STOPPED:
            self.server.start()
            self.server.suspend()
            return self.server.resume
        listener = self.server.take_socket()
        self.stack.callback(listener.close)
        self.listener = listener

        def back():
            listener.close()
            self.server.start()
        return back

    def hang_mid_lesson(self, kind):
        """A lesson whose server is killed and taken over by kind; returns
        the program, the character heard and what gives the server back,
        once the program has had time to meet the hang."""
        program, first = self.start_lesson()
        self.server.kill()
        self.wait_loss(program)
        back = self.hang(kind)
        if kind == LISTENER:
            self.assertTrue(wait_for(lambda: self.listener.accepted, 3),
                            "the program never tried the socket again")
        else:
            # Past one attempt to reconnect, whatever the program's rhythm.
            time.sleep(1)
        return program, first, back

    def menu_delays(self, program, seconds, bound=3.0):
        """Opens and closes the main menu for seconds; returns the delay from
        each click to its popup, None for one that did not open in bound."""
        delays = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            clicked = time.monotonic()
            wid = click_menu(program, bound)
            if not wid:
                delays.append(None)
                break
            delays.append(time.monotonic() - clicked)
            xdo("key", "Escape")
            wait_for(lambda: not (geometry(wid) and geometry(wid).mapped), bound)
        return delays

    def test_while_the_server_hangs_the_window_answers_and_the_sound_comes_back(self):
        for kind in (STOPPED, LISTENER):
            with self.case(kind=kind):
                program, first, back = self.hang_mid_lesson(kind)
                delays = self.menu_delays(program, 6)
                measured = [d for d in delays if d is not None]
                print(f"{self.server_class.__name__}, {kind}: {len(measured)} menu "
                      f"openings, the longest {max(measured, default=0):.3f} s", file=sys.stderr)
                self.assertNotIn(None, delays, f"the menu did not open within 3 s of a click "
                                               f"while the server hung ({kind})")
                self.assertLessEqual(max(delays), 1.0,
                                     f"the menu took up to {max(delays):.2f} s to open "
                                     f"while the server hung ({kind}): {delays}")
                self.assert_follows_a_resize(program, f"while the server hung ({kind})")
                self.assertTrue(program.running(), "the program ended while the server hung")
                back()
                self.assert_morse_back(program, first, time.monotonic(),
                                       f"the end of the hang ({kind})")
                self.assert_one_outage(program)

    def test_while_the_server_hangs_each_way_out_ends_the_program_at_once(self):
        def quit_through_menu(program):
            popup = click_menu(program, 3)
            self.assertTrue(popup, "the menu did not open within 3 s of a click "
                                   "while the server hung")
            program.pick(popup, QUIT, 4)

        endings = [
            ("Escape", lambda program: program.key("Escape")),
            ("Quit", quit_through_menu),
            ("the window manager", lambda program: close_through_window_manager(program.wid)),
            ("SIGTERM", lambda program: program.signal(signal.SIGTERM)),
        ]
        with_wm = window_manager_running()
        for kind in (STOPPED, LISTENER):
            for how, end in endings:
                if how == "the window manager" and not with_wm:
                    continue
                with self.case(kind=kind, ending=how):
                    program, _, _ = self.hang_mid_lesson(kind)
                    end(program)
                    self.assert_ended(program, 0, f"{how} while the server hung ({kind})", 1.5)

    # Start-up on a server that does not answer ---------------------------

    def hang_before_start(self, kind):
        if kind == STOPPED:
            self.server.suspend()
            return self.server.resume
        self.server.kill()
        return self.hang(kind)

    def assert_says_it_waits(self, program, started):
        """The program says at once that it waits for the server."""
        waits = wait_for(lambda: any(line.startswith(WAITING.decode())
                                     for line in stderr_lines(program)),
                         max(0.0, started + SAYS_IT_WAITS_S - time.monotonic()))
        self.assertTrue(waits, f"no line starting {WAITING.decode()!r} within "
                               f"{SAYS_IT_WAITS_S} s of the start: status "
                               f"{program.process.poll()}, stderr {said(program)!r}")

    def test_start_up_on_a_server_that_does_not_answer_gives_up_with_the_cause(self):
        drivers = ("pulseaudio", None)
        for kind in (STOPPED, LISTENER):
            with self.case(kind=kind):
                self.hang_before_start(kind)
                # Side by side, as each waits some ten seconds for nothing.
                started = time.monotonic()
                programs = [(driver, self.launch_on_server(driver=driver))
                            for driver in drivers]
                for driver, program in programs:
                    with self.subTest(driver=driver_name(driver)):
                        self.assert_says_it_waits(program, started)

                        def settled():
                            return not program.running() or any(
                                g and g.mapped for g in map(geometry, program.windows()))
                        wait_for(settled, max(0.0, started + GIVES_UP_S - time.monotonic()), 0.1)
                        self.assertTrue(settled(), f"neither a window nor the end within "
                                                   f"{GIVES_UP_S} s of the start: "
                                                   f"stderr {said(program)!r}")
                        if program.running():
                            continue
                        self.assertEqual(program.process.returncode, 1,
                                         f"exit status on a server that does not answer; "
                                         f"stderr {said(program)!r}")
                        self.assertEqual(program.stdout(), b"no sound\n")
                        last = (stderr_lines(program) or [""])[-1]
                        self.assertIn("does not answer", last,
                                      f"the last line does not name the cause: "
                                      f"{said(program)!r}")
                        for wrong in ("ALSA", "Connection refused"):
                            self.assertNotIn(wrong, last, f"the last line blames something "
                                                          f"else: {said(program)!r}")

    def test_start_up_goes_on_once_the_stopped_server_answers(self):
        for driver in ("pulseaudio", None):
            with self.case(driver=driver_name(driver)):
                resume = self.hang_before_start(STOPPED)
                started = time.monotonic()
                program = self.launch_on_server(driver=driver)
                self.assert_says_it_waits(program, started)
                time.sleep(max(0.0, started + 3 - time.monotonic()))
                resume()
                sound = self.record()
                program.start()
                clicked = sound.position_s
                program.start_lesson()
                self.assertIsNotNone(sound.wait_character(5, after_s=clicked),
                                     f"nothing sounded after the click on the code box: "
                                     f"stderr {said(program)!r}")

    def assert_gives_up_on_the_server(self, program, started, which):
        """As at a start on a server that does not answer: the line that
        says it waits, then "no sound", status 1 and the cause, with no
        window and nothing from ALSA meanwhile."""
        def settled():
            return not program.running() or any(
                g and g.mapped for g in map(geometry, program.windows()))
        wait_for(settled, max(0.0, started + GIVES_UP_S - time.monotonic()), 0.05)
        after = time.monotonic() - started
        self.assertFalse(program.running() and settled(),
                         f"{which} showed its window {after:.2f} s in, with the server "
                         f"stopped: the sound went to another device; stderr {said(program)!r}")
        self.assertFalse(program.running(), f"{which} neither ended nor showed a window "
                                            f"within {GIVES_UP_S} s: stderr {said(program)!r}")
        lines = stderr_lines(program)
        self.assertTrue(any(line.startswith(WAITING.decode()) for line in lines),
                        f"{which} ended after {after:.2f} s with status "
                        f"{program.process.returncode} and never waited for the server: "
                        f"stdout {program.stdout()!r}, stderr {said(program)!r}")
        self.assertEqual(program.process.returncode, 1,
                         f"exit status of {which}; stderr {said(program)!r}")
        self.assertEqual(program.stdout(), b"no sound\n", f"standard output of {which}")
        self.assertIn("does not answer", lines[-1],
                      f"the last line of {which} does not name the cause: {said(program)!r}")
        alsa = [line for line in lines if "ALSA" in line]
        self.assertEqual(alsa, [], f"{which} tried ALSA: {len(alsa)} lines, the first {alsa[:2]}")

    def test_a_second_start_on_a_stopped_server_waits_for_it_as_the_first_did(self):
        # The first start's attempts to reach the server stay in the queue of
        # its socket, which a stopped server never empties; the second
        # start's are refused at once, as if no server ran. ALSA's default in
        # this home plays without any server, to a file.
        self.server.suspend()
        home, home_env = self.home_with_alsa(ALSA_FILE)
        played = os.path.join(home, "alsa.raw")
        for start in ("the first start", "a second start at once"):
            started = time.monotonic()
            programs = [(driver, self.launch_on_server(driver=driver, env=home_env))
                        for driver in ("pulseaudio", None)]
            for driver, program in programs:
                with self.subTest(start=start, driver=driver_name(driver)):
                    self.assert_gives_up_on_the_server(
                        program, started, f"{start} (driver {driver_name(driver)})")
        size = os.path.getsize(played) if os.path.exists(played) else 0
        self.assertEqual(size, 0, f"{size} bytes went to ALSA's default while the "
                                  f"server was stopped")

    @unittest.skipUnless(alsa_reaches_the_server(),
                         "needs ALSA's plugin for the sound server (libasound2-plugins)")
    def test_a_library_that_hangs_in_its_first_opening_gives_up_with_a_reason(self):
        # SDL on its ALSA driver, and ALSA's default through the server: the
        # library itself waits on the stopped server, as the program asks the
        # server first only for the PulseAudio driver.
        self.server.suspend()
        _, home_env = self.home_with_alsa(ALSA_THROUGH_SERVER)
        program = self.launch_on_server(driver="alsa", env=home_env)
        self.assert_ended(program, 1, "a start whose sound library hung in its "
                                      "first opening", GIVES_UP_S)
        self.assertEqual(program.stdout(), b"no sound\n")
        last = (stderr_lines(program) or [""])[-1]
        reason = last.partition("tonewise:")[2].strip()
        self.assertTrue(reason, f"no reason for the missing sound: the last line is "
                                f"{last!r}; stderr {said(program)!r}")

    # The return ----------------------------------------------------------

    def test_a_letter_that_waited_through_an_outage_sounds_once_on_the_return(self):
        program, first = self.start_lesson()
        # The character and its closing gap have played, so the answer
        # counts. The server stops first; once the stream it took has run out
        # the audio thread waits on it, and the next letter, sent on the
        # answer, waits in the keyer through the outage.
        self.server.suspend()
        stopped = time.monotonic()
        time.sleep(1)
        program.key(answer_key(first.text))
        shot = program.screenshot_when(lambda s: code_box_ink(s) is not None)
        self.assertIsNotNone(code_box_ink(shot), self.shown(
            shot, "answered", "the answer given while the server was stopped was not taken"))
        self.wait_loss(program, 7)
        time.sleep(max(0.0, stopped + 7 - time.monotonic()))
        self.server.resume()
        sound = self.record()
        again = sound.wait_character(10)
        self.assertIsNotNone(again, f"no Morse within 10 s of the server's return: status "
                                    f"{program.process.poll()}, stderr {said(program)!r}")
        # Unanswered, it is sent again only after the patience of seconds.
        twice = sound.wait_character(2.0, after_s=again.end_s + 0.01)
        if twice is not None:
            self.fail(f"the letter that waited through the outage sounded twice on the "
                      f"return: {again!r}, then {twice!r} "
                      f"{twice.start_s - again.end_s:.2f} s after it")

    def test_a_server_that_dies_again_at_the_reopening_brings_no_false_return(self):
        program, first = self.start_lesson()
        title = window_name(program.wid)
        self.server.kill()
        self.wait_loss(program)
        # Without the pace's listener, which would hold the server back from
        # here for a moment.
        self.server.start(pace=False)
        self.assertTrue(wait_for(self.server.sink_inputs, 5, 0.01),
                        f"the program did not open its device on the new server "
                        f"within 5 s: stderr {said(program)!r}")
        # Its stream is there; the opening returns a few milliseconds on,
        # once the server has said that the stream is ready.
        time.sleep(0.05)
        self.server.kill()
        died = time.monotonic()
        titles = set()
        while time.monotonic() < died + 3:
            titles.add(window_name(program.wid))
            time.sleep(0.1)
        self.assertNotIn(BACK, program.stderr(),
                         f"the sound was said to be back from a server that died just "
                         f"after the device opened on it: {said(program)!r}")
        self.assertEqual(titles, {title + LOST_TITLE},
                         "the title while the sound was lost from both servers")
        self.server.start()
        self.assert_morse_back(program, first, time.monotonic(), "the restart after that")
        self.assert_one_outage(program)

    def test_while_the_server_is_stopped_pausing_and_resuming_leave_the_window_answering(self):
        program, _ = self.start_lesson()
        self.server.suspend()
        stopped = time.monotonic()
        delays = []
        # Within the 5 s before the stopped callback counts as a loss, after
        # which nothing waits on the sound. Each resumption sends the
        # character again, from the second on to a keyer still holding it.
        while time.monotonic() < stopped + 4 and None not in delays:
            program.key("Tab")
            clicked = time.monotonic()
            program.start_lesson()
            popup = click_menu(program, 4)
            delays.append(popup and time.monotonic() - clicked)
            xdo("key", "Escape")
            wait_for(lambda: not (popup and geometry(popup) and geometry(popup).mapped), 3)
        measured = [d for d in delays if d is not None]
        print(f"{self.server_class.__name__}, resumed lessons on a stopped server: "
              f"{len(measured)} menu openings, the longest {max(measured, default=0):.3f} s "
              f"from the click on the code box", file=sys.stderr)
        self.assertNotIn(None, delays, "the menu did not open within 4 s of a click after "
                                       "the lesson was resumed on a stopped server")
        self.assertLessEqual(max(delays), 1.0,
                             f"the window took up to {max(delays):.2f} s to open the menu "
                             f"after the lesson was resumed on a stopped server: {delays}")

    # No sink -------------------------------------------------------------

    def test_a_lost_sink_is_waited_for_and_the_sound_comes_back_with_it(self):
        program, first = self.start_lesson()
        self.server.remove_sink()
        # Newer PipeWire holds the stream, unplayed, rather than end it: only
        # the callback's absence tells of the loss then, after 5 s.
        self.wait_loss(program, 10)
        # Long enough for attempts to reopen on a server with no sink.
        time.sleep(2)
        self.assertTrue(program.running(),
                        f"the program ended with status {program.process.returncode} "
                        f"while the server had no sink: stderr {said(program)!r}")
        self.server.add_sink()
        self.assert_morse_back(program, first, time.monotonic(), "a new sink")
        self.assert_one_outage(program)

    def test_on_a_server_with_no_sink_it_says_no_sound(self):
        self.server.remove_sink()
        program = self.launch_on_server()
        code = program.wait_exit(10)
        self.assertIsNotNone(code, f"still running 10 s after the start with no sink; "
                                   f"stderr {said(program)!r}")
        self.assertEqual(code, 1, f"exit status with no sink (negative: killed by that "
                                  f"signal); stderr {said(program)!r}")
        self.assertEqual(program.stdout(), b"no sound\n")

    # The driver that SDL chose -------------------------------------------

    def test_a_driver_chosen_by_sdl_is_kept_through_an_outage(self):
        cases = [
            # what ALSA's default is, the .asoundrc in a home of the case's
            # own; the machine's fails without a card and says so at length
            ("the machine's", None),
            # opens without any server: a program that moved to another
            # driver on the loss would land there for good
            ("a null device", ALSA_NULL),
        ]
        for alsa, asoundrc in cases:
            with self.case(alsa_default=alsa):
                _, home_env = self.home_with_alsa(asoundrc)
                program, first = self.start_lesson(driver=None, env=home_env)
                self.server.kill()
                time.sleep(5)
                during = stderr_lines(program)
                self.server.start()
                self.assert_morse_back(program, first, time.monotonic(),
                                       f"a restart 5 s on (ALSA's default {alsa})")
                tried = [line for line in during if "ALSA lib" in line]
                self.assertEqual(len(tried), 0, f"ALSA was tried while the server was down: "
                                                f"{len(tried)} lines, the first {tried[:2]}")
                lines = stderr_lines(program)
                self.assertLessEqual(len(lines), 3,
                                     f"more than the loss and the return said: {lines[:6]}")
                self.assert_one_outage(program)
                reasons = [m.group(1) for m in map(re.compile(
                    r"tonewise: the sound device was lost \((.*)\); reconnecting$").match,
                    lines) if m]
                self.assertTrue(reasons and reasons[0].strip(),
                                f"the loss gave no reason: {lines}")

    # The X server goes while the sound hangs -----------------------------

    def test_losing_the_display_while_the_server_hangs_ends_the_program(self):
        display = PrivateDisplay()
        self.addCleanup(display.stop)
        with display.current():
            program, _ = self.start_lesson()
            self.server.suspend()
            # The audio thread is held by the stopped server by now.
            time.sleep(1)
            display.stop()
            self.assert_ended(program, 1, "its X server ended while the sound server "
                                          "was stopped", 2)

    # Silence that nobody heard -------------------------------------------

    def test_silence_cut_short_by_a_restart_is_not_a_miss(self):
        sound = self.record()
        program = self.launch_on_server().start()
        clicked = sound.position_s
        program.start_lesson()
        first = sound.wait_character(5, after_s=clicked)
        self.assertIsNotNone(first, "nothing sounded after the click on the code box")
        # Well into the patience, but short of it by more than the stream
        # holds: the program counts the silence as it sends it, ahead of what
        # is heard, and a character revealed now would be a fair miss.
        sound.wait_position(first.end_s + PATIENCE_S - 0.6, timeout=6)
        shot = program.screenshot()
        self.assertIsNone(code_box_ink(shot), self.shown(
            shot, "early", f"the character was revealed before the restart, "
                           f"{sound.position_s - first.end_s:.2f} s into the silence heard"))
        self.server.restart()
        sound, again = self.assert_morse_back(program, first, time.monotonic(),
                                              "a restart in the silence")
        # The patience starts again with the character sent again, so
        # nothing may show until well into its silence.
        deadline = time.monotonic() + 4
        while sound.position_s < again.end_s + 2.0 and time.monotonic() < deadline:
            shot = program.screenshot()
            self.assertIsNone(code_box_ink(shot), self.shown(
                shot, "revealed", f"the character was revealed as a miss "
                                  f"{sound.position_s - again.end_s:.2f} s after it "
                                  f"was sent again"))
            sound.poll()
        program.key(answer_key(first.text))
        self.assertIsNotNone(sound.wait_character(6, after_s=again.end_s + 0.01),
                             "the lesson did not go on after the answer")
        shot = program.screenshot_when(lambda s: code_box_ink(s) is not None)
        self.assertIsNotNone(code_box_ink(shot), self.shown(
            shot, "answered", "the answer was not recorded in the code box"))

    # The title -----------------------------------------------------------

    def assert_title_stays(self, program, title, seconds, when):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(window_name(program.wid), title, f"the title {when}")
            time.sleep(0.2)

    def test_the_title_says_while_the_sound_is_lost(self):
        cases = [
            # arguments, the title with the sound working
            ((), os.path.basename(PROGRAM)),
            (("-title", "Morse practice"), "Morse practice"),
        ]
        for args, title in cases:
            with self.case(args=args):
                program, _ = self.start_lesson(*args)
                self.assert_title_stays(program, title, 1, "during a lesson")
                self.server.kill()
                lost = self.wait_loss(program)
                lost_title = title + LOST_TITLE
                wait_for(lambda: window_name(program.wid) == lost_title,
                         max(0.0, lost + 1 - time.monotonic()))
                self.assertEqual(window_name(program.wid), lost_title,
                                 "the title 1 s after the loss")
                self.assertIn(f'"{lost_title}"', xprop(program.wid, "WM_NAME"))
                self.assert_title_stays(program, lost_title, 2, "while the sound is lost")
                self.server.start()
                self.assertTrue(wait_for(lambda: BACK in program.stderr(), 10),
                                f"no word of the sound's return: stderr {said(program)!r}")
                back = time.monotonic()
                wait_for(lambda: window_name(program.wid) == title,
                         max(0.0, back + 1 - time.monotonic()))
                self.assert_title_stays(program, title, 1, "once the sound is back")
                self.assertIn(f'"{title}"', xprop(program.wid, "WM_NAME"))


@unittest.skipUnless(installed("pulseaudio", "pacat", "pactl"),
                     "needs pulseaudio and pulseaudio-utils")
class PulseAudioTest(FaultCases, ProgramTestCase):
    server_class = SoundServer


PIPEWIRE = ("pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon", "pacat", "pactl")


def thread_sanitizer_build():
    """Whether the program under test carries ThreadSanitizer's runtime."""
    with open(PROGRAM, "rb") as program:
        return b"__tsan_init" in program.read()


# Not among the test packages, as in e2e_sound_server.py.
@unittest.skipUnless(installed(*PIPEWIRE),
                     "needs pipewire, pipewire-pulse, wireplumber and dbus-daemon")
class PipeWireTest(FaultCases, ProgramTestCase):
    server_class = PipeWireServer

    # PipeWire's own libraries lock in ways that ThreadSanitizer misreads:
    # a recursive loop lock, and loop locks taken and released on different
    # threads, which it pairs with the keyer's lock for the sound library.
    @unittest.skipIf(thread_sanitizer_build(), "ThreadSanitizer misreads PipeWire's locking")
    def test_through_sdls_pipewire_driver_a_restart_of_pipewire_is_taken_up(self):
        sound = self.record()
        program = self.launch(env=self.server.native_client_env()).start()
        clicked = sound.position_s
        program.start_lesson()
        first = sound.wait_character(5, after_s=clicked)
        self.assertIsNotNone(first, "nothing sounded through SDL's PipeWire driver after "
                                    f"the click: stderr {said(program)!r}")
        # The driver talks to pipewire itself, so its restart is the outage;
        # the pulse server goes with it, and the null sink with that.
        restarted = time.monotonic()
        self.server.restart_pipewire()
        # Only the callback's absence tells of this loss, after 5 s.
        self.wait_loss(program, 10)
        self.assert_morse_back(program, first, restarted, "a restart of PipeWire", 15)


if __name__ == "__main__":
    unittest.main()
