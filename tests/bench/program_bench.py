#!/usr/bin/env python3
"""Measures the Tonewise program for scripts/bench and prints one Markdown table.

Runs on a display without a window manager (tests/with-xvfb), from a build
tree that holds the program and the tools of tests/bench:

- start-up: map_timer times fork to the MapNotify of the main window, beside
  floor_window, an empty window of the same size, in alternation;
- processor share: utime + stime from /proc/PID/stat over windows of wall
  time, first while the code box lacks the focus, then after a click on it
  while an answer is awaited;
- peak memory: VmHWM of the program while the robot learner takes
  one-minute lessons, each on a display of its own, side by side;
- keying: text_keyer sends "PARIS PARIS" through the real keyer and sound
  library at 10, 20 and 30 words per minute into SDL's disk driver, and the
  elements and gaps of the recording are compared with the standard dit of
  1.2 / wpm seconds.
- underruns: underrun_bench.py, in a process of its own, counts the
  underruns of the program's stream through a private sound server, idle and
  under load, beside pacat at the same latency.

The keyer benchmark's figures are read from Google Benchmark's JSON output.
"""

import argparse
import array
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "app"))
import tonewise_driver as driver  # noqa: E402
from morse_decoder import MorseDecoder  # noqa: E402

WITH_XVFB = os.path.join(TESTS, "with-xvfb")
ROBOT = os.path.join(TESTS, "robot", "robot_learner.py")
UNDERRUN_BENCH = os.path.join(HERE, "underrun_bench.py")
BUFFER_S = 512 / 11025
TEXT = "PARIS PARIS"
# Dits, dahs, gaps within a character, between characters and between words
# in TEXT.
EXPECTED_COUNTS = {"dit": 20, "dah": 8, "gap": 18, "character gap": 8, "word gap": 1}
KEYER_CASES = {"BM_AudioFillRepeatingDit": "repeating dit, 20 wpm, 1000 Hz",
               "BM_AudioFillLetters": "letters and tone changes, 30 wpm, 2000 Hz"}
UNITS = {"dit": 1, "dah": 3, "gap": 1, "character gap": 3, "word gap": 7}


def say(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


class Step:
    """One step of the measurements: named as it starts, then every 10 s
    its time so far, out of about how long it takes when that is known."""

    def __init__(self, text, about_s=None):
        self.text, self.about_s = text, about_s
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.tick, daemon=True)

    def __enter__(self):
        say(self.text)
        self.started = time.monotonic()
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()

    def tick(self):
        while not self.done.wait(10):
            of = f" of about {self.about_s:.0f} s" if self.about_s else ""
            say(f"  ... {self.text}: {time.monotonic() - self.started:.0f} s so far{of}")


def spread(values, fmt):
    return f"{fmt(min(values))} to {fmt(max(values))}"


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def pct(fraction, digits=1):
    return f"{fraction * 100:.{digits}f} %"


def signed_pct(fraction):
    return f"{fraction * 100:+.3f} %".replace("-", "−")


# The machine ---------------------------------------------------------------

def machine_line():
    model = "unknown processor"
    physical = set()
    with open("/proc/cpuinfo") as f:
        ids = {}
        for line in f:
            key, _, value = line.partition(":")
            key, value = key.strip(), value.strip()
            if key == "model name":
                model = value
            elif key in ("physical id", "core id"):
                ids[key] = value
            elif not key and ids:
                physical.add((ids.get("physical id"), ids.get("core id")))
                ids = {}
    logical = os.cpu_count()
    cores = f"{len(physical)} cores, " if physical else ""
    load = os.getloadavg()[0]
    date = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    return (f"Machine: {model}, {cores}{logical} logical processors; Linux "
            f"{platform.release()}; {date}; load average {load:.1f} at the start "
            f"(other work may share the machine).")


# Keyer ---------------------------------------------------------------------

def keyer_rows(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    by_name = {}
    for b in runs:
        if b.get("run_type") == "aggregate" and "budget_ratio" in b:
            by_name.setdefault(b["run_name"], {})[b["aggregate_name"]] = b
    rows = []
    for name, agg in by_name.items():
        mean = agg["mean"]["budget_ratio"]
        cv = agg.get("cv", {}).get("budget_ratio")
        what = KEYER_CASES.get(name, name)
        rows.append((f"audio_fill, one 512-sample buffer ({what}), share of its "
                     f"{BUFFER_S * 1000:.1f} ms",
                     f"{pct(mean, 4)} ({mean * BUFFER_S * 1e6:.1f} µs)",
                     f"cv {pct(cv)}" if cv is not None else "",
                     f"{agg['mean']['repetitions']} repetitions of keyer_bench "
                     f"(processor time), keyer on a fake SDL"))
    return rows


# Start-up ------------------------------------------------------------------

def map_time(tools, program):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", FLTK_BACKEND="x11")
    out = subprocess.run([os.path.join(tools, "map_timer"), program], env=env,
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise RuntimeError(f"map_timer {program}: {out.stderr.strip()}")
    return float(out.stdout)


def startup_rows(build, runs):
    tools = os.path.join(build, "tests", "bench")
    programs = {"floor": os.path.join(tools, "floor_window"),
                "tonewise": os.path.join(build, "tonewise")}
    times = {name: [] for name in programs}
    for name, path in programs.items():
        map_time(tools, path)       # warms the page cache; not counted
    for _ in range(runs):
        for name, path in programs.items():
            times[name].append(map_time(tools, path))
    how = f"median of {runs}, alternating with the other; fork to MapNotify (map_timer)"
    return [
        ("Start-up to main window mapped", ms(statistics.median(times["tonewise"])),
         spread(times["tonewise"], ms), how + ", sound through SDL's dummy driver"),
        ("Toolkit floor: empty 640×240 Fl_Double_Window, show(argc, argv)",
         ms(statistics.median(times["floor"])), spread(times["floor"], ms), how),
    ]


# Processor share -------------------------------------------------------------

def cpu_seconds(stat_path):
    with open(stat_path) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def shares(pid, windows, seconds):
    """Processor share of the whole process and of its main thread (whose
    thread id is the process id) in each window."""
    paths = (f"/proc/{pid}/stat", f"/proc/{pid}/task/{pid}/stat")
    whole, main = [], []
    for _ in range(windows):
        before, wall0 = [cpu_seconds(p) for p in paths], time.monotonic()
        time.sleep(seconds)
        after, wall = [cpu_seconds(p) for p in paths], time.monotonic() - wall0
        whole.append((after[0] - before[0]) / wall)
        main.append((after[1] - before[1]) / wall)
    return whole, main


def share_cells(whole, main):
    return (f"{pct(statistics.median(whole))} of one processor "
            f"(main thread {pct(statistics.median(main))})",
            f"{spread(whole, pct)} (main thread {spread(main, pct)})")


def cpu_rows(build, windows, seconds):
    driver.PROGRAM = os.path.join(build, "tonewise")
    with driver.Tonewise() as program:
        program.start()
        time.sleep(1.0)
        pid = program.process.pid
        heard_from = program.now_s()
        paused = shares(pid, windows, seconds)
        program.sound.poll()
        if program.sound.tone_runs(heard_from) or program.sound.sounding():
            raise RuntimeError("the program sounded before the code box was clicked")
        program.start_lesson()
        if program.wait_character(timeout=5, after_s=heard_from) is None:
            raise RuntimeError("nothing sounded after the click on the code box")
        awaiting = shares(pid, windows, seconds)
    how = (f"median of {windows} × {seconds:g} s of utime + stime, all threads and "
           f"the main one; sound through SDL's disk driver")
    return [
        ("Processor while paused (code box without focus)", *share_cells(*paused), how),
        ("Processor while awaiting an answer (after a click on the code box, "
         "no key typed)", *share_cells(*awaiting), how + "; reveals and resendings included"),
    ]


# Memory ----------------------------------------------------------------------

def children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rpartition(")")[2].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def descendants(pid):
    kids, out, todo = children_map(), [], [pid]
    while todo:
        for child in kids.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


class RobotLessons:
    """Robot lessons side by side, each on its own display; watches the
    high-water mark of each program's resident memory until it is killed."""

    def __init__(self, build, sessions, minutes, tmp):
        self.program = os.path.realpath(os.path.join(build, "tonewise"))
        self.minutes = minutes
        self.logs = [os.path.join(tmp, f"robot-{i}.log") for i in range(sessions)]
        self.robots = [subprocess.Popen(
            [WITH_XVFB, sys.executable, ROBOT, "--program", self.program,
             "--minutes", str(minutes), "--log", log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
            for log in self.logs]
        self.peaks = [None] * sessions

    def program_pid(self, robot):
        for pid in descendants(robot.pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == self.program:
                    return pid
            except OSError:
                pass
        return None

    def finish(self):
        while any(r.poll() is None for r in self.robots):
            for i, robot in enumerate(self.robots):
                pid = self.program_pid(robot) if robot.poll() is None else None
                kib = driver.memory_kib(pid, "VmHWM") if pid else None
                if kib:
                    self.peaks[i] = kib
            time.sleep(0.5)
        return self.rows()

    def taught(self, log):
        try:
            with open(log) as f:
                for line in f:
                    if line.startswith("characters taught:"):
                        return int(line.split()[2])
        except OSError:
            pass
        return None

    def rows(self):
        peaks = [p / 1024 for p in self.peaks if p]
        failed = [r.returncode for r in self.robots if r.returncode != 0]
        taught = [t for t in map(self.taught, self.logs) if t is not None]
        how = (f"median of {len(self.robots)} robot lessons of {self.minutes:g} min side "
               f"by side at 30 wpm (after setting the Speed knob)")
        if taught:
            how += f"; {min(taught)} to {max(taught)} characters taught"
        if failed:
            how += f"; robot exit status {', '.join(map(str, failed))}"
        if not peaks:
            return [("Peak resident memory, robot lesson", "not measured", "", how)]
        mib = lambda v: f"{v:.1f} MiB"  # noqa: E731
        return [(f"Peak resident memory (VmHWM), {self.minutes:g}-minute robot lesson",
                 mib(statistics.median(peaks)), spread(peaks, mib), how)]


# Keying ----------------------------------------------------------------------

def bursts(path, unit_s):
    """(onset, end) of each tone burst in seconds, placed on the tone's own
    rising zero crossings, and the characters heard at the element time
    unit_s. A decoder left to find the element time itself cannot tell
    from a lone first element whether it is a dit or a dah.

    The keyer starts and ends every burst at phase zero. The resampler of
    the disk driver rings around each edge, so a level threshold moves the
    edges by a few tenths of a millisecond; the zero crossings inside a
    burst, away from its edges, are not disturbed, and a straight line
    through them finds the crossings at which the burst began and ended.
    """
    decoder = MorseDecoder(path, unit_s=unit_s)
    decoder.poll()
    decoder.close()
    rate = decoder.rate
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    mono = samples[0::decoder.channels]
    margin = int(0.003 * rate)
    out = []
    for run in decoder.tone_runs():
        crossings = [k - 1 + mono[k - 1] / (mono[k - 1] - mono[k])
                     for k in range(run.start + margin + 1, run.end - margin)
                     if mono[k - 1] < 0 <= mono[k]]
        if len(crossings) < 4:
            raise RuntimeError(f"too short a burst to time at {run.start_s:.3f} s")
        n = len(crossings)
        mean_i, mean_t = (n - 1) / 2, sum(crossings) / n
        period = (sum((i - mean_i) * (t - mean_t) for i, t in enumerate(crossings))
                  / sum((i - mean_i) ** 2 for i in range(n)))
        first = crossings[0] - round((crossings[0] - run.start) / period) * period
        last = crossings[0] + round((run.end - crossings[0]) / period) * period
        out.append((first / rate, last / rate))
    return out, decoder.characters


def element_errors(path, wpm):
    """Relative errors of each element and gap in a recording of TEXT."""
    unit = 1.2 / wpm
    runs, characters = bursts(path, unit)
    text = "".join(c.text or "?" for c in characters)
    found = {kind: [] for kind in UNITS}
    for onset, end in runs:
        kind = "dit" if end - onset < 2 * unit else "dah"
        found[kind].append(end - onset)
    for (_, end), (onset, _) in zip(runs, runs[1:]):
        gap = onset - end
        kind = "gap" if gap < 2 * unit else "character gap" if gap < 5 * unit else "word gap"
        found[kind].append(gap)
    counts = {kind: len(v) for kind, v in found.items()}
    if text != TEXT.replace(" ", "") or counts != EXPECTED_COUNTS:
        raise RuntimeError(f"{path}: heard {text!r} with {counts}, not {TEXT!r}")
    return {kind: [v / (UNITS[kind] * unit) - 1 for v in values]
            for kind, values in found.items()}


def start_keying(build, speeds, runs, tmp):
    keyer = os.path.join(build, "tests", "bench", "text_keyer")
    jobs = []
    for wpm in speeds:
        for i in range(runs):
            path = os.path.join(tmp, f"keying-{wpm}-{i}.raw")
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path)
            jobs.append((wpm, path, subprocess.Popen(
                [keyer, str(wpm), TEXT], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
    return jobs


def keying_rows(jobs, runs):
    errors = {}
    for wpm, path, process in jobs:
        if process.wait(timeout=120) != 0:
            raise RuntimeError(f"text_keyer {wpm} ended with status {process.returncode}")
        for kind, values in element_errors(path, wpm).items():
            errors.setdefault(wpm, {}).setdefault(kind, []).extend(values)
    rows = []
    for wpm, by_kind in errors.items():
        means = ", ".join(f"{kind} {signed_pct(statistics.mean(v))}"
                          for kind, v in by_kind.items())
        every = [e for v in by_kind.values() for e in v]
        rows.append((f"Keying at {wpm} wpm against the standard dit of "
                     f"{1.2 / wpm * 1000:g} ms", means,
                     f"every element and gap {signed_pct(min(every))} to "
                     f"{signed_pct(max(every))}",
                     f"mean of {runs} recordings of \"{TEXT}\" by text_keyer at "
                     f"1000 Hz, SDL disk driver"))
    return rows


# Underruns ---------------------------------------------------------------

def underrun_rows(build, seconds, cpus):
    """Its own process: it gives up raised priority and may pin itself."""
    command = [sys.executable, UNDERRUN_BENCH, "--seconds", str(seconds),
               "--program", os.path.join(build, "tonewise")]
    if cpus:
        command += ["--cpus", cpus]
    # Its messages go straight on, as the steps of this one's.
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True,
                            timeout=12 * seconds + 300)
    if result.returncode != 0:
        raise RuntimeError(f"underrun_bench failed with status {result.returncode}; "
                           f"its messages are above")
    return [tuple(row) for row in json.loads(result.stdout)]


# The table -------------------------------------------------------------------

def table(rows):
    lines = ["| Measure | Result | Spread | Runs and method |", "|---|---|---|---|"]
    lines += ["| " + " | ".join(cells) + " |" for cells in rows]
    return lines


def parse_args(argv):
    p = argparse.ArgumentParser(description="Measures Tonewise; prints a Markdown table.")
    p.add_argument("--build", required=True, help="build tree with tonewise and tests/bench")
    p.add_argument("--keyer-json", help="keyer_bench's --benchmark_out file")
    p.add_argument("--out", help="also write the table to this file")
    p.add_argument("--startups", type=int, default=10, help="start-ups of each program")
    p.add_argument("--cpu-windows", type=int, default=3, help="windows per processor figure")
    p.add_argument("--cpu-seconds", type=float, default=5.0, help="length of a window")
    p.add_argument("--lessons", type=int, default=3, help="robot lessons side by side")
    p.add_argument("--lesson-minutes", type=float, default=1.0, help="length of a lesson")
    p.add_argument("--recordings", type=int, default=3, help="recordings per speed")
    p.add_argument("--underrun-seconds", type=float, default=30.0,
                   help="length of each underrun run (six of them)")
    p.add_argument("--load-cpus", help="hold the underrun runs and their load to "
                   "these CPUs, e.g. 12-14 (default: load every CPU)")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    build = os.path.abspath(args.build)
    header = machine_line()
    rows = keyer_rows(args.keyer_json) if args.keyer_json else []
    tmp = tempfile.mkdtemp(prefix="tonewise-bench-")
    try:
        # Timed work first, on a quiet machine; then the lessons and the
        # recordings, whose figures do not depend on the processor's load.
        with Step(f"start-up, {args.startups} times each"):
            rows += startup_rows(build, args.startups)
        with Step("processor share, paused and awaiting an answer",
                  2 * args.cpu_windows * args.cpu_seconds + 5):
            rows += cpu_rows(build, args.cpu_windows, args.cpu_seconds)
        with Step(f"{args.lessons} robot lessons of {args.lesson_minutes:g} min and "
                  f"{3 * args.recordings} keying recordings", 60 * args.lesson_minutes + 5):
            lessons = RobotLessons(build, args.lessons, args.lesson_minutes, tmp)
            jobs = start_keying(build, (10, 20, 30), args.recordings, tmp)
            keying = keying_rows(jobs, args.recordings)
            rows += lessons.finish()
            rows += keying
        # Last: it loads the machine on purpose. Each of its six runs takes
        # its length and a few seconds' start.
        with Step(f"underruns, idle and under load, {args.underrun_seconds:g} s each",
                  6 * (args.underrun_seconds + 2.5)):
            rows += underrun_rows(build, args.underrun_seconds, args.load_cpus)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    text = "\n".join([header, ""] + table(rows)) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
