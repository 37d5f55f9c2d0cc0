#!/usr/bin/env python3
"""Measures Tonewise's start-up and memory beside the toolkit's floors and
beside an earlier build of the program, for scripts/bench, and prints one
Markdown table.

Runs on a display without a window manager (tests/with-xvfb), given the
build tree, whose tools of tests/bench do the timing, and a second tree
built from an earlier commit. Four programs: the floors, a window that
draws one line of text (floor_text) and the same window after opening the
sound as the keyer does (floor_sound), and Tonewise from each tree.

- start-up, rounds of the four programs in a shuffled order, each round
  anew: on X11 with one private PulseAudio server (a null sink), fork to the
  MapNotify of the main window and to its first drawing (map_timer -F); on
  X11 with SDL's disk driver and no server at all, to the MapNotify; in a
  Wayland session (weston with its X11 backend), natively, fork to the
  first commit of the toplevel with a buffer (frame_timer), the sound again
  through the server;
- resident memory (VmRSS) a while after the first frame, the runs of all
  four programs side by side, on X11 and in the Wayland session.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "app"))
from cost_bench import Weston, mib, start_timer, timer_values  # noqa: E402
from program_bench import Step, machine_line, ms, say, spread  # noqa: E402
from sound_server import SoundServer  # noqa: E402

# A session bus as a desktop has one, but that starts no services: without
# one, the sound library's first call to the bus would have libdbus start
# a bus of its own through the X display, 3 s at each start.
BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

FLOOR_TEXT, FLOOR_SOUND, NOW, BASE = "floor_text", "floor_sound", "now", "base"
PROGRAMS = (FLOOR_TEXT, FLOOR_SOUND, NOW, BASE)


class SessionBus:
    """A private dbus-daemon; address is what its clients are given."""

    def __init__(self, tmp):
        config = os.path.join(tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=tmp))
        self.process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork",
                                         "--print-address"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.__exit__()
            raise RuntimeError("the private session bus did not start")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


class Runner:
    """Starts the four programs through their timers, each place with the
    environment it needs, with a home of the bench's own."""

    def __init__(self, build, base, tmp, server, session, bus):
        tools = os.path.join(build, "tests", "bench")
        self.map_timer = os.path.join(tools, "map_timer")
        self.frame_timer = os.path.join(tools, "frame_timer")
        self.paths = {FLOOR_TEXT: os.path.join(tools, "floor_text"),
                      FLOOR_SOUND: os.path.join(tools, "floor_sound"),
                      NOW: os.path.join(build, "tonewise"),
                      BASE: os.path.join(base, "tonewise")}
        home = os.path.join(tmp, "home")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "SDL_")) and k != "WAYLAND_DISPLAY"}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                   DBUS_SESSION_BUS_ADDRESS=bus.address)
        pulse = dict(env, **server.client_env())
        # A server that is not there: the disk driver never asks for one.
        disk = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull,
                    PULSE_SERVER=f"unix:{os.path.join(tmp, 'no-server')}")
        self.places = {
            "pulse": ([self.map_timer, "-F"], dict(pulse, FLTK_BACKEND="x11")),
            "disk": ([self.map_timer], dict(disk, FLTK_BACKEND="x11")),
            "wayland": ([self.frame_timer], session.wayland_env(pulse)),
        }

    def command(self, place, program, settle_s=None):
        timer, env = self.places[place]
        memory = ["-m", str(settle_s)] if settle_s is not None else []
        return [*timer, *memory, self.paths[program]], env

    def startups(self, place, rounds, shuffle):
        """Each program's timer values per round, in a new order each round,
        after one run of each that warms the caches and is not counted."""
        found = {program: [] for program in PROGRAMS}
        for program in PROGRAMS:
            timer_values(*self.command(place, program))
        order = list(PROGRAMS)
        for _ in range(rounds):
            shuffle(order)
            for program in order:
                found[program].append(timer_values(*self.command(place, program)))
        return found

    def memory(self, place, runs, settle_s):
        """VmRSS in KiB of runs of each program, all side by side."""
        started = [(program, command, env, start_timer(command, env))
                   for program in PROGRAMS for _ in range(runs)
                   for command, env in [self.command(place, program, settle_s)]]
        found = {program: [] for program in PROGRAMS}
        for program, command, env, process in started:
            found[program].append(timer_values(command, env, process)[-2])
        return found


def cell(values, fmt, floor=None):
    """Median (min to max), and against the floor's median when given."""
    text = f"{fmt(statistics.median(values))} ({spread(values, fmt)})"
    if floor is not None:
        text += f", {statistics.median(values) / statistics.median(floor):.2f}×"
    return text


def memory_cell(values, floor=None):
    text = cell(values, mib)
    if floor is not None:
        change = (statistics.median(values) - statistics.median(floor)) / 1024
        text += f", {change:+.1f} MiB".replace("-", "−")
    return text


def rows(names, startups, memory):
    """One row per program; the programs' cells also say how they stand
    against the floor with the sound."""
    def times(place, index):
        return {program: [run[index] for run in runs]
                for program, runs in startups[place].items()}
    columns = [times("pulse", 0), times("pulse", 1), times("disk", 0), times("wayland", 0)]
    result = []
    for program in PROGRAMS:
        against = program in (NOW, BASE)
        cells = [cell(c[program], ms, c[FLOOR_SOUND] if against else None) for c in columns]
        cells += [memory_cell(m[program], m[FLOOR_SOUND] if against else None)
                  for m in (memory["x11"], memory["wayland"])]
        result.append((names[program], *cells))
    return result


def table(body, rounds, runs, settle_s):
    heads = ("Program", "X11 + PulseAudio: to MapNotify", "X11 + PulseAudio: to first frame",
             "X11, SDL's disk driver, no server: to MapNotify",
             "Wayland (weston) + PulseAudio: to first frame",
             f"VmRSS {settle_s:g} s after, X11 + PulseAudio",
             f"VmRSS {settle_s:g} s after, Wayland + PulseAudio")
    lines = ["| " + " | ".join(heads) + " |", "|" + "---|" * len(heads)]
    lines += ["| " + " | ".join(cells) + " |" for cells in body]
    lines += ["", f"Start-up: median (min to max) of {rounds} rounds of the four programs in a "
              "shuffled order, fork to the main window's MapNotify or first frame (map_timer; "
              "on Wayland the first commit of the toplevel with a buffer, frame_timer); "
              f"memory: median (min to max) of {runs} runs of each, side by side. "
              "× and MiB: against the floor with SDL's audio."]
    return lines


def parse_args(argv):
    p = argparse.ArgumentParser(description="Measures Tonewise's start-up and memory beside "
                                "the toolkit's floors and an earlier build; prints a table.")
    p.add_argument("--build", required=True, help="build tree of the program and the floors")
    p.add_argument("--base", required=True, help="build tree of the earlier commit")
    p.add_argument("--base-name", default="earlier", help="what to call the earlier build")
    p.add_argument("--rounds", type=int, default=20, help="start-up rounds in each place")
    p.add_argument("--memory-runs", type=int, default=3, help="memory runs of each program")
    p.add_argument("--settle", type=float, default=2.0,
                   help="seconds after the first frame before memory is read")
    p.add_argument("--seed", type=int, default=None, help="seed of the rounds' order")
    return p.parse_args(argv)


def measure(args, tmp):
    shuffle = random.Random(args.seed).shuffle
    startups, memory = {}, {}
    with SoundServer() as server, Weston(tmp) as session, SessionBus(tmp) as bus:
        runner = Runner(os.path.abspath(args.build), os.path.abspath(args.base), tmp, server,
                        session, bus)
        for place, where in (("pulse", "X11 with PulseAudio"),
                             ("disk", "X11 with SDL's disk driver"),
                             ("wayland", "Wayland with PulseAudio")):
            with Step(f"start-up beside the floors, {where}, {args.rounds} rounds"):
                startups[place] = runner.startups(place, args.rounds, shuffle)
        for place, timed in (("x11", "pulse"), ("wayland", "wayland")):
            with Step(f"memory beside the floors, {place}, {args.memory_runs} runs of each",
                      args.settle + 2):
                memory[place] = runner.memory(timed, args.memory_runs, args.settle)
    return startups, memory


def main(argv=None):
    args = parse_args(argv)
    header = machine_line()
    tmp = tempfile.mkdtemp(prefix="tonewise-floor-")
    try:
        startups, memory = measure(args, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    names = {FLOOR_TEXT: "Floor: a window with one line of text",
             FLOOR_SOUND: "Floor: the same after opening SDL's audio",
             NOW: "Tonewise", BASE: f"Tonewise {args.base_name}"}
    lines = [header, "", "Tonewise beside the toolkit's floors and an earlier build.", ""]
    lines += table(rows(names, startups, memory), args.rounds, args.memory_runs, args.settle)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
