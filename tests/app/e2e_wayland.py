"""The program drawing natively on Wayland: a weston of the test's own at
output scales 1 and 2, its seat fed from X input (weston.py)."""

import contextlib
import re
import signal
import unittest

from e2e_help import CLOSE, LARGER, SMALLER, buttons
from e2e_knobs import KnobHolding, keyer_timing
from e2e_startup import STARTERS
from keyer_timing import KEYER_RATE
from sound_server import SoundServer
from tonewise_driver import (ABOUT, FULL_SCREEN, HEIGHT, HELP_MENU, NUMBERS,
                             QUIT, SPEED_KNOB, TONE_KNOB, TONEWISE_MENU, USING,
                             WIDTH, ProgramTestCase, Tonewise, answer_key,
                             checked_items, code_box_ink, read_bars, wait_for,
                             xdo)
from weston import OUTPUT, Weston, connected_paths

SCALES = (1, 2)
TITLE_BAR = 24          # the height of the title bars that the toolkit draws
FRAME_BUTTON = 32       # the width of each of their buttons: minimise, maximise, close
HELP_SIZE, ABOUT_SIZE = (530, 385), (480, 280)


def last_buffers(trace):
    """From a WAYLAND_DEBUG trace of the program, each surface's buffer at
    its last commit: surface id -> (width, height, buffer scale). Objects
    read interface@id up to libwayland 1.21 (Debian 12), interface#id from
    1.23 (Debian 13)."""
    sizes, attached, scales, committed = {}, {}, {}, {}
    for line in trace.splitlines():
        if match := re.search(r"create_buffer\(new id wl_buffer[@#](\d+), -?\d+, (\d+), (\d+),", line):
            sizes[match.group(1)] = (int(match.group(2)), int(match.group(3)))
        elif match := re.search(r"wl_surface[@#](\d+)\.attach\(wl_buffer[@#](\d+),", line):
            attached[match.group(1)] = sizes.get(match.group(2))
        elif match := re.search(r"wl_surface[@#](\d+)\.set_buffer_scale\((\d+)\)", line):
            scales[match.group(1)] = int(match.group(2))
        elif match := re.search(r"-> wl_surface[@#](\d+)\.commit\(\)", line):
            surface = match.group(1)
            if attached.get(surface):
                committed[int(surface)] = (*attached[surface], scales.get(surface, 1))
    return committed


def subsurfaces(trace, parent):
    """Ids of the surfaces that the program made sub-surfaces of parent."""
    return [int(child) for child in re.findall(
        rf"get_subsurface\(new id wl_subsurface[@#]\d+, wl_surface[@#](\d+), wl_surface[@#]{parent}\)",
        trace)]


def title_bar(weston, program, wid):
    """The frame's title bar over a window: the program's sub-surface as
    wide as the window just above it; None when it has none."""
    g = program.geometry(wid)
    return next((v for v in weston.views(program.process.pid)
                 if v.role == "wl_subsurface" and (v.x, v.y, v.w, v.h) ==
                 (g.x, g.y - TITLE_BAR, g.w, TITLE_BAR)), None)


def toplevels(weston, program):
    """The program's toplevels, the frontmost first."""
    return [v.surface for v in weston.views(program.process.pid) if v.role == "xdg_toplevel"]


def gone(program, wid):
    return program.geometry(wid) is None


class WaylandTest(KnobHolding, ProgramTestCase):
    @contextlib.contextmanager
    def running(self, scale, *args, **kwargs):
        """A weston at scale and the program started on it; both end when
        the block does."""
        with Weston(scale) as weston, \
                Tonewise(*args, windowing=weston, **kwargs) as program:
            yield weston, program.start()

    def assert_reachable(self, program, point, wid):
        """Checks that point (x, y) of a window lies on the output: weston
        places a window's surface, not its frame, at random within the
        output, so that a title bar may lie above the output's top edge."""
        g = program.geometry(wid)
        self.assertTrue(0 <= g.x + point[0] < OUTPUT[0] and 0 <= g.y + point[1] < OUTPUT[1],
                        f"weston put the window at {g}, with {point} of it off the output")

    def assert_under_title(self, weston, program, popup, title_x, what):
        """The menu's items open straight under the title's highlight, which
        stands in the menu bar around title_x."""
        views = {v.surface: v for v in weston.views(program.process.pid)}
        main, items = program.geometry(), views[popup]
        highlights = [v for v in views.values()
                      if v.role == "xdg_popup" and v.surface != popup and v.h <= 30]
        self.assertEqual(len(highlights), 1, f"{what}: the title's highlight among {views}")
        title = highlights[0]
        self.assertTrue(title.x <= main.x + title_x < title.x + title.w and
                        main.y <= title.y and title.y + title.h <= main.y + 25,
                        f"{what}: the title's highlight {title} is not at x {title_x} "
                        f"of the menu bar of the window at {main}")
        self.assertEqual((items.x, items.y), (title.x, title.y + title.h),
                         f"{what}: the items {items} are not under the title {title}")

    def test_main_window_is_a_native_toplevel_at_the_output_scale(self):
        for scale in SCALES:
            with self.subTest(scale=scale), \
                    self.running(scale, env={"WAYLAND_DEBUG": "1"}) as (weston, program):
                view = weston.view(program.wid)
                self.assertEqual((view.role, view.w, view.h), ("xdg_toplevel", WIDTH, HEIGHT))
                self.assertEqual(program.title(), "tonewise")
                self.assertIsNotNone(title_bar(weston, program, program.wid),
                                     f"no title bar over the window: {weston.scene()}")
                paths = connected_paths(program.process.pid)
                self.assertIn(weston.socket_path(), paths)
                self.assertEqual([p for p in paths if ".X11-unix/" in p], [],
                                 f"the program speaks to an X server: {paths}")
                shot = program.screenshot()
                bars = read_bars(shot)
                self.assertEqual([b.active for b in bars], [True] * 4 + [False] * 32,
                                 self.shown(shot, f"start{scale}", f"bars {bars}"))
                # Drawn at the output's scale, not scaled up by the compositor:
                # the window and its title bar at scale times their size. The
                # frame is drawn again once the compositor has said which
                # output it is on.
                window = (WIDTH * scale, HEIGHT * scale, scale)
                bar = (WIDTH * scale, TITLE_BAR * scale, scale)

                def buffers():
                    trace = program.stderr().decode(errors="replace")
                    last = last_buffers(trace)
                    return last.get(program.wid), [last.get(s)
                                                   for s in subsurfaces(trace, program.wid)]
                wait_for(lambda: (now := buffers())[0] == window and bar in now[1], 3)
                main, frame = buffers()
                self.assertEqual(main, window, "the window's last buffer (width, height, "
                                 "buffer scale)")
                self.assertIn(bar, frame, "the title bar's last buffer among the frame's")
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(3), 0, "the exit status after SIGTERM")

    def test_lesson_is_heard_and_a_typed_answer_counts(self):
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                first = self.lesson(program)
                self.assertIn(first.text, list(STARTERS), f"heard {first.code}")
                wrong = next(c for c in "XEKT" if c != first.text)
                program.key(answer_key(wrong))
                program.sound.wait_position(program.now_s() + 1.0)
                self.assertEqual(program.sound.tone_runs(first.end_s + 0.01), [],
                                 f"a wrong key ({wrong}) made the program send again")
                program.key(answer_key(first.text))
                answered_at = program.now_s()
                second = program.wait_character(3, after_s=first.end_s + 0.01)
                self.assertIsNotNone(second, f"no character after answering {first.text}")
                self.assertLess(second.start_s - answered_at, 0.3)
                # One answer in time, with no misses yet, takes 7/8 twice.
                index = STARTERS.index(first.text)

                def counted(shot):
                    bars = read_bars(shot)
                    return (code_box_ink(shot) is not None and len(bars) == 36
                            and abs(bars[index].blue - 0.875 ** 2) <= 0.02)
                shot = program.screenshot_when(counted)
                self.assertTrue(counted(shot), self.shown(
                    shot, f"answer{scale}", f"{first.text} answered: the code box shows "
                    f"{code_box_ink(shot)}, the bars {read_bars(shot)[:4]}"))

    def test_morse_comes_through_the_sound_server(self):
        with SoundServer() as server, Weston() as weston, server.record() as recording, \
                Tonewise(windowing=weston, env=server.client_env()) as program:
            program.start()
            clicked = recording.decoder.position_s
            program.start_lesson()
            first = recording.decoder.wait_character(5, after_s=clicked)
            self.assertIsNotNone(first, "no Morse from the sound server's sink after the "
                                 f"click; stderr {program.stderr()!r}")
            self.assertIn(first.text, list(STARTERS), f"heard {first.code}")
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(3), 0, "the exit status after SIGTERM")

    def test_knobs_set_the_dits_and_the_lesson(self):
        turns = [
            # knob, pixels to the right, and the wpm and tone after it
            (SPEED_KNOB, 0, 20, 1000),
            (SPEED_KNOB, 10, 25, 1000),
            (TONE_KNOB, -11, 25, 450),
        ]
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                for knob, dx, wpm, tone in turns:
                    expected = keyer_timing(wpm, tone)
                    cycles, _ = self.hold(program, knob, dx, expected)
                    self.assert_dits(cycles, *expected, f"{wpm} wpm {tone} Hz", rebuilds=1)
                first = self.lesson(program)
                element, hz = keyer_timing(25, 450)
                self.assertAlmostEqual(first.unit_s * KEYER_RATE, element, delta=2,
                                       msg=f"element of {first!r} at 25 wpm 450 Hz")
                self.assertAlmostEqual(first.freq_hz, hz, delta=0.5,
                                       msg=f"tone of {first!r} at 25 wpm 450 Hz")

    def test_menus_open_under_their_titles(self):
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                for title_x, what in [(TONEWISE_MENU, "Tonewise"), (HELP_MENU, "Help")]:
                    popup = program.open_menu(title_x)
                    self.assert_under_title(weston, program, popup, title_x, what)
                    xdo("key", "Escape")
                    self.assertTrue(wait_for(lambda: gone(program, popup), 3),
                                    f"Escape left the {what} menu open")
                popup = program.open_menu(TONEWISE_MENU)
                marks = lambda shot: checked_items(shot, 4)[:3]
                shot = program.screenshot_when(lambda s: marks(s) == [False, True, False],
                                               popup)
                self.assertEqual(marks(shot), [False, True, False],
                                 self.shown(shot, f"marks{scale}", "Full Screen, Numbers, "
                                            "Symbols should show Numbers alone checked"))
                program.pick(popup, NUMBERS, 4)
                shot = program.screenshot_when(lambda s: len(read_bars(s)) == 26)
                self.assertEqual(len(read_bars(shot)), 26,
                                 self.shown(shot, f"numbers{scale}", "Numbers did not hide "
                                            "the digits' bars"))

    def test_help_window_text_sizes_stay_when_it_is_shown_again(self):
        steps = [
            # button, presses, then (smaller active, larger active)
            (None, 0, (True, True)),           # the view's own 12 points
            (SMALLER, 2, (False, True)),       # 8: the lower limit
            (LARGER, 5, (True, False)),        # 18: the upper limit
        ]
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                program.menu(HELP_MENU, USING, 2)
                help_window = program.wait_window(HELP_SIZE)
                self.assertEqual(program.title(help_window), "Help")
                self.assertIsNotNone(title_bar(weston, program, help_window),
                                     "the help window has no title bar")
                for number, (button, presses, states) in enumerate(steps):
                    for _ in range(presses):
                        program.click(*button, help_window)
                    shot = program.screenshot_when(lambda s: buttons(s) == states, help_window)
                    self.assertEqual(buttons(shot), states,
                                     self.shown(shot, f"help{scale}-{number}",
                                                f"(smaller, larger) active after step {number}"))
                # Put away by its title bar's minimise button or by its own
                # Close button, it comes back with Help > Using..., in front
                # and with the text size it had.
                minimise = (HELP_SIZE[0] - 3 * FRAME_BUTTON + FRAME_BUTTON // 2, -TITLE_BAR // 2)
                for how, button in [("minimised", minimise), ("closed", CLOSE)]:
                    self.assert_reachable(program, button, help_window)
                    program.click(*button, help_window)
                    self.assertTrue(wait_for(lambda: gone(program, help_window), 3),
                                    f"the help window was not {how}")
                    self.assertTrue(program.running())
                    program.menu(HELP_MENU, USING, 2)
                    help_window = program.wait_window(HELP_SIZE)
                    self.assertEqual(toplevels(weston, program), [help_window, program.wid],
                                     f"{how}, the help window should come back in front")
                    shot = program.screenshot_when(lambda s: buttons(s) == (True, False),
                                                   help_window)
                    self.assertEqual(buttons(shot), (True, False),
                                     self.shown(shot, f"{how}{scale}", f"{how} and shown again, "
                                                "the help window should keep its largest text"))

    def test_about_window_is_borderless_and_modal(self):
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                for closer in ["OK", "Enter"]:
                    program.menu(HELP_MENU, ABOUT, 2)
                    about = program.wait_window(ABOUT_SIZE)
                    self.assertEqual(program.title(about), "About Tonewise")
                    self.assertIsNone(title_bar(weston, program, about),
                                      f"About has a title bar: {weston.scene()}")
                    a, m = program.geometry(about), program.geometry()
                    # A click on a part of the code box that About leaves free.
                    free = [x for x in range(5, WIDTH - 5, 10)
                            if not (a.x <= m.x + x < a.x + a.w and
                                    a.y <= m.y + 225 < a.y + a.h)]
                    self.assertTrue(free, f"About at {a} covers the code box of {m}")
                    clicked = program.now_s()
                    program.click(free[len(free) // 2], 225)
                    program.sound.wait_position(clicked + 1.2)
                    self.assertEqual(program.sound.tone_runs(clicked), [],
                                     "the main window took a click while About was shown")
                    self.assertEqual(toplevels(weston, program), [about, program.wid],
                                     "About should stay above the main window")
                    if closer == "OK":
                        program.click(240, 257, about)
                    else:
                        program.key("Return")
                    self.assertTrue(wait_for(lambda: gone(program, about), 3),
                                    f"{closer} left About shown")
                # The same click, with About gone, starts the lesson.
                clicked = program.now_s()
                program.click(free[len(free) // 2], 225)
                self.assertIsNotNone(program.wait_character(5, after_s=clicked),
                                     "the main window took no click once About was gone")

    def test_full_screen_and_back_to_640_by_240(self):
        for scale in SCALES:
            with self.subTest(scale=scale), self.running(scale) as (weston, program):
                program.menu(TONEWISE_MENU, FULL_SCREEN, 4)
                full = wait_for(lambda: (g := program.geometry()) and (g.w, g.h) == OUTPUT and g,
                                3)
                self.assertTrue(full, f"not full screen: {program.geometry()}")
                self.assertEqual((full.x, full.y), (0, 0))
                self.assertIsNone(title_bar(weston, program, program.wid),
                                  "a title bar over the full screen")
                program.menu(TONEWISE_MENU, FULL_SCREEN, 4)
                back = wait_for(lambda: (g := program.geometry()) and (g.w, g.h) != OUTPUT and g,
                                3)
                self.assertEqual((back.w, back.h), (WIDTH, HEIGHT))
                self.assertIsNotNone(wait_for(lambda: title_bar(weston, program, program.wid),
                                              3), "the title bar did not come back")

    def test_endings_have_status_0(self):
        def close_button(program):
            button = (WIDTH - FRAME_BUTTON // 2, -TITLE_BAR // 2)
            self.assert_reachable(program, button, program.wid)
            program.click(*button)
        cases = [
            # how, while a character sounds
            ("Escape", lambda program: program.key("Escape")),
            ("Quit", lambda program: program.menu(TONEWISE_MENU, QUIT, 4)),
            ("the close button", close_button),
            ("SIGTERM", lambda program: program.signal(signal.SIGTERM)),
        ]
        for scale in SCALES:
            with Weston(scale) as weston:
                for how, end in cases:
                    with self.subTest(scale=scale, how=how), \
                            Tonewise(windowing=weston) as program:
                        program.start().start_lesson()
                        self.assertTrue(program.sound.wait_until(lambda s: s.sounding(), 5),
                                        "nothing sounded after the click on the code box")
                        end(program)
                        code = program.wait_exit(3)
                        self.assertIsNotNone(code, f"still running 3 s after {how}")
                        self.assertEqual(code, 0, f"exit status after {how}")


if __name__ == "__main__":
    unittest.main()
