"""The start-up timers of scripts/bench: map_timer on the X server of the
test (tests/with-xvfb, with or without a window manager), frame_timer with
a scripted client that speaks to a stand-in compositor.

The tools' folder comes from the environment variable TONEWISE_BENCH_TOOLS.
"""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.environ.get("TONEWISE_BENCH_TOOLS", "")
MAP_TIMER = os.path.join(TOOLS, "map_timer")
FRAME_TIMER = os.path.join(TOOLS, "frame_timer")
FLOOR = os.path.join(TOOLS, "floor_window")

# Sends a scripted stream, as a Wayland client would, with sendmsg(): each
# step is ["send", socket path, [hex buffer, ...]] (one sendmsg, one buffer
# per iovec; the first to a path connects), ["close", socket path] or
# ["sleep", seconds]; then waits to be ended.
CLIENT = """
import json, socket, sys, time
sockets = {}
for step in json.loads(sys.argv[1]):
    if step[0] == "sleep":
        time.sleep(step[1])
        continue
    if step[0] == "close":
        sockets.pop(step[1]).close()
        continue
    if step[1] not in sockets:
        sockets[step[1]] = socket.socket(socket.AF_UNIX)
        sockets[step[1]].connect(step[1])
    sockets[step[1]].sendmsg([bytes.fromhex(b) for b in step[2]])
time.sleep(60)
"""

PAUSE_S = 0.3


def message(obj, opcode, *args):
    """One request: its object, its size and opcode, then its arguments,
    each a 32-bit number or a string (its length with the NUL, its bytes,
    padded to 4)."""
    body = b""
    for arg in args:
        if isinstance(arg, str):
            data = arg.encode() + b"\0"
            body += struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)
        else:
            body += struct.pack("=I", arg)
    return struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body


# The requests that lead to a top-level surface (5) with a title bar
# surface (6) beside it, then the title bar's frame and the toplevel's
# first commit, which has no buffer yet.
SETUP = [
    message(1, 1, 2),                         # wl_display.get_registry -> 2
    message(2, 0, 1, "wl_compositor", 4, 3),  # wl_registry.bind -> 3
    message(2, 0, 2, "xdg_wm_base", 2, 4),    # wl_registry.bind -> 4
    message(3, 0, 5),                         # wl_compositor.create_surface -> 5
    message(3, 0, 6),                         # wl_compositor.create_surface -> 6
    message(4, 2, 7, 5),                      # xdg_wm_base.get_xdg_surface(5) -> 7
    message(7, 1, 8),                         # xdg_surface.get_toplevel -> 8
    message(5, 6),                            # wl_surface(5).commit, no buffer
    message(6, 1, 9, 0, 0), message(6, 6),    # the title bar's frame
]
FRAME = [message(5, 1, 10, 0, 0), message(5, 6)]  # attach(buffer 10), commit
NO_FRAME = [message(5, 1, 0, 0, 0), message(5, 6)]  # attach(no buffer), commit


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


class FrameTimerTest(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="tonewise-frame-")
        self.addCleanup(self.remove_runtime)
        self.server = socket.socket(socket.AF_UNIX)
        self.server.bind(os.path.join(self.runtime, "compositor"))
        self.server.listen(4)
        self.addCleanup(self.server.close)
        # Another Unix socket of the client's, as D-Bus would be.
        self.other = socket.socket(socket.AF_UNIX)
        self.other.bind(os.path.join(self.runtime, "bus"))
        self.other.listen(4)
        self.addCleanup(self.other.close)

    def remove_runtime(self):
        for name in os.listdir(self.runtime):
            os.unlink(os.path.join(self.runtime, name))
        os.rmdir(self.runtime)

    def time(self, steps, *options):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="compositor")
        script = [[s[0], os.path.join(self.runtime, s[1]), [b.hex() for b in s[2]]]
                  if s[0] == "send" else [s[0], os.path.join(self.runtime, s[1])]
                  if s[0] == "close" else s for s in steps]
        return subprocess.run([FRAME_TIMER, *options, sys.executable, "-c", CLIENT,
                               json.dumps(script)], env=env, capture_output=True,
                              text=True, timeout=30)

    def test_first_frame_is_the_toplevels_first_commit_with_a_buffer(self):
        stream = b"".join(SETUP)
        cases = [
            ("whole messages", [[m] for m in SETUP], [FRAME]),
            ("three bytes a call, splitting headers and strings", [[c] for c in chunks(stream, 3)],
             [[c] for c in chunks(b"".join(FRAME), 3)]),
            ("many buffers in one call", [chunks(stream, 5)], [chunks(b"".join(FRAME), 7)]),
        ]
        for name, before, frame in cases:
            with self.subTest(name):
                steps = ([["send", "bus", [b"".join(SETUP + FRAME)]]]
                         + [["send", "compositor", b] for b in before] + [["sleep", PAUSE_S]]
                         + [["send", "compositor", b] for b in frame])
                out = self.time(steps)
                self.assertEqual(out.returncode, 0, f"frame_timer failed: {out.stderr}")
                seconds = float(out.stdout)
                self.assertGreaterEqual(seconds, PAUSE_S,
                                        f"a frame was counted at {seconds:.3f} s, before the "
                                        f"toplevel had a buffer (at {PAUSE_S} s)")
                self.assertLess(seconds, PAUSE_S + 15, "the frame was counted late")

    def test_no_frame_before_a_buffer_reaches_the_toplevel(self):
        setup = b"".join(SETUP)
        cases = [
            ("attach without a buffer",
             [["send", "compositor", [setup + b"".join(NO_FRAME)]]]),
            ("the frame on another socket",
             [["send", "compositor", [setup]], ["send", "bus", [setup + b"".join(FRAME)]]]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                out = self.time(steps, "-t", "1.5")
                self.assertEqual(out.returncode, 1, f"a frame was counted at {out.stdout}")
                self.assertIn("no first frame", out.stderr)

    def test_a_second_connection_is_followed_from_its_start(self):
        # The first connection's descriptor comes back as the bus's socket,
        # whose bytes are no requests, before the compositor is reached again.
        steps = [["send", "compositor", [b"".join(SETUP)]], ["close", "compositor"],
                 ["send", "bus", [bytes(16)]], ["sleep", PAUSE_S],
                 ["send", "compositor", [b"".join(SETUP + FRAME)]]]
        out = self.time(steps, "-t", "10")
        self.assertEqual(out.returncode, 0, f"the new connection's frame was missed: {out.stderr}")
        self.assertGreaterEqual(float(out.stdout), PAUSE_S, "a frame was counted before it came")

    def test_memory_after_the_frame(self):
        out = self.time([["send", "compositor", [b"".join(SETUP + FRAME)]]], "-m", "0.2")
        self.assertEqual(out.returncode, 0, f"frame_timer failed: {out.stderr}")
        seconds, rss, hwm = out.stdout.split()
        self.assertGreater(int(rss), 1000, f"implausible VmRSS {rss} KiB")
        self.assertGreaterEqual(int(hwm), int(rss), "VmHWM below VmRSS")


class MapTimerTest(unittest.TestCase):
    def run_timer(self, *arguments):
        return subprocess.run([MAP_TIMER, *arguments], capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, FLTK_BACKEND="x11"))

    def test_an_fltk_window_is_timed_mapped_and_drawn(self):
        for options in ([], ["-f"], ["-f", "-m", "0.2"]):
            with self.subTest(options=options):
                out = self.run_timer(*options, FLOOR)
                self.assertEqual(out.returncode, 0, f"map_timer {options} failed: {out.stderr}")
                fields = out.stdout.split()
                self.assertEqual(len(fields), 3 if "-m" in options else 1, out.stdout)
                self.assertLess(float(fields[0]), 20, "took longer than the timeout")
                if "-m" in options:
                    self.assertGreaterEqual(int(fields[2]), int(fields[1]), "VmHWM below VmRSS")

    def test_both_times_of_one_run(self):
        out = self.run_timer("-F", FLOOR)
        self.assertEqual(out.returncode, 0, f"map_timer -F failed: {out.stderr}")
        mapped, drawn = (float(v) for v in out.stdout.split())
        self.assertLessEqual(mapped, drawn, "the window was drawn before it was mapped")

    def test_a_program_without_a_window(self):
        for options in ([], ["-f"]):
            with self.subTest(options=options):
                out = self.run_timer(*options, "true")
                self.assertEqual(out.returncode, 1, f"a window was counted: {out.stdout}")
                self.assertIn("ended before", out.stderr)


if __name__ == "__main__":
    unittest.main()
