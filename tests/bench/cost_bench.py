#!/usr/bin/env python3
"""Measures what the hybrid toolkit (Wayland where a session offers it, X11
otherwise) costs beside the X11-only one, for scripts/bench, and prints one
Markdown table.

Runs on a display without a window manager (tests/with-xvfb), given two
build trees of the same source: the hybrid one, whose tools of tests/bench
do the timing, and one configured with TONEWISE_FLTK_WAYLAND=OFF.

- start-up to the first frame, each program in turn: on X11, map_timer -f
  times fork to the first drawing into the mapped main window (the X
  server's DAMAGE); in a Wayland session (weston 10 with its X11 backend on
  an Xvfb of its own, and its Xwayland), frame_timer times the hybrid to its
  first commit of the top-level surface with a buffer, and map_timer -f the
  X11-only build through Xwayland. An empty window of each build
  (floor_window) is timed beside it: the toolkit's floor.
- resident memory, VmRSS and VmHWM a while after that first frame, with
  the same tools, the runs of all four side by side;
- the Debian package that CPack makes from each tree: its size, its
  Installed-Size, the stripped program in it and the libraries it depends on.
"""

import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from program_bench import Step, machine_line, ms, say, spread  # noqa: E402

BUILDS = ("X11-only", "hybrid")
# map_timer's status for a run that measured nothing, and the tries of each.
NOT_FOLLOWED, TRIES = 3, 3
# Weston as a user's session has it, less what would move the figures: no
# panel, no animations, no idle blanking, no screen lock.
WESTON_INI = """[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff404040
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none
"""


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def kib(size):
    return f"{size / 1024:.0f} KiB"


def difference(ours, theirs, fmt):
    """The hybrid's figure against the X11-only one, absolute and relative."""
    change = theirs - ours
    sign = "+" if change >= 0 else "−"
    return f"{sign}{fmt(abs(change))} ({change / ours * 100:+.0f} %)".replace("-", "−")


# The session ---------------------------------------------------------------

class Weston:
    """A Wayland session of its own: Xvfb, weston with its X11 backend on
    it, and weston's Xwayland, kept running by a client that stays."""

    def __init__(self, tmp):
        self.tmp, self.processes = tmp, []
        self.runtime = tempfile.mkdtemp(prefix="runtime-", dir=tmp)  # 0700
        self.socket = f"tonewise-bench-{os.getpid()}"
        self.x_display = None

    def __enter__(self):
        try:
            self.begin()
        except BaseException:
            self.__exit__()
            raise
        return self

    def begin(self):
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            host = f.readline().strip()
        if not host:
            raise RuntimeError("the Xvfb for weston did not start")
        config, log = os.path.join(self.tmp, "weston.ini"), os.path.join(self.tmp, "weston.log")
        with open(config, "w") as f:
            f.write(WESTON_INI)
        command = ["weston", "--backend=x11-backend.so", f"--socket={self.socket}",
                   f"--config={config}", "--use-pixman", "--width=1280", "--height=1000",
                   f"--log={log}"]
        if shutil.which("Xwayland"):
            command.append("--xwayland")
        self.start(command, env=self.session_env(DISPLAY=f":{host}", HOME=self.tmp))
        if not self.wait(lambda: os.path.exists(os.path.join(self.runtime, self.socket))):
            raise RuntimeError(f"weston did not start; see its log:\n{self.read(log)}")
        if "--xwayland" in command:
            self.x_display = self.wait(lambda: self.xwayland_display(log))
            # Weston starts Xwayland for the first client and ends it with
            # the last; this one keeps it for the runs that need it.
            self.start(["xprop", "-root", "-spy"], env=self.x11_env(os.environ))

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def start(self, command, **kwargs):
        self.processes.append(subprocess.Popen(
            command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs))

    @staticmethod
    def wait(found, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = found()
            if value:
                return value
            time.sleep(0.05)
        return None

    @staticmethod
    def read(path):
        try:
            with open(path) as f:
                return f.read()
        except OSError:
            return ""

    def xwayland_display(self, log):
        match = re.search(r"xserver listening on display (:\d+)", self.read(log))
        return match.group(1) if match else None

    def session_env(self, **names):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "FLTK_BACKEND")}
        return dict(env, XDG_RUNTIME_DIR=self.runtime, **names)

    def wayland_env(self, base):
        env = {k: v for k, v in base.items() if k not in ("DISPLAY", "FLTK_BACKEND")}
        return dict(env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)

    def x11_env(self, base):
        env = {k: v for k, v in base.items() if k != "WAYLAND_DISPLAY"}
        return dict(env, DISPLAY=self.x_display)


# Start-up and memory -------------------------------------------------------

class Runner:
    """Starts each build's programs in one place (X11 or the Wayland session)
    through its timer, with a home of its own."""

    def __init__(self, builds, tmp):
        self.builds = builds
        tools = os.path.join(builds["hybrid"], "tests", "bench")
        self.map_timer = os.path.join(tools, "map_timer")
        self.frame_timer = os.path.join(tools, "frame_timer")
        home = os.path.join(tmp, "home")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                        SDL_AUDIODRIVER="dummy", FLTK_BACKEND="x11")

    def program(self, build, name):
        tree = self.builds[build]
        return (os.path.join(tree, "tonewise") if name == "tonewise"
                else os.path.join(tree, "tests", "bench", "floor_window"))

    def command(self, place, build, name, settle_s=None):
        """The timer's command line and environment for one run."""
        memory = ["-m", str(settle_s)] if settle_s is not None else []
        program = self.program(build, name)
        if place is None:
            return [self.map_timer, "-f", *memory, program], self.env
        if build == "hybrid":
            return [self.frame_timer, *memory, program], place.wayland_env(self.env)
        return [self.map_timer, "-f", *memory, program], place.x11_env(self.env)

    def run(self, place, build, name, settle_s=None):
        return timer_values(*self.command(place, build, name, settle_s))

    def startups(self, place, runs):
        """Start-up times of each build's program and floor, in turn."""
        cases = [(build, name) for build in BUILDS for name in ("tonewise", "floor")]
        times = {case: [] for case in cases}
        for case in cases:
            self.run(place, *case)  # warms the caches and the session; not counted
        for _ in range(runs):
            for case in cases:
                times[case].append(self.run(place, *case)[0])
        return times

    def start_memory(self, place, runs, settle_s):
        started = []
        for build in BUILDS:
            for _ in range(runs):
                command, env = self.command(place, build, "tonewise", settle_s)
                started.append((build, command, env, start_timer(command, env)))
        return started


def start_timer(command, env):
    return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


def timer_values(command, env, process=None):
    """The numbers that a timer prints; a run that measured nothing, as
    map_timer says when a busy machine kept it from following the window,
    is run again."""
    for _ in range(TRIES):
        process = process or start_timer(command, env)
        out, err = process.communicate(timeout=120)
        if process.returncode == 0:
            return [float(v) for v in out.split()]
        if process.returncode != NOT_FOLLOWED:
            break
        process = None
    raise RuntimeError(f"{' '.join(command)}: {err.strip()}")


def memory_results(started):
    """VmRSS and VmHWM in KiB of each build's runs, once all have ended."""
    found = {build: ([], []) for build in BUILDS}
    for build, command, env, process in started:
        _, rss, hwm = timer_values(command, env, process)
        found[build][0].append(rss)
        found[build][1].append(hwm)
    return found


# The packages ----------------------------------------------------------------

def package_facts(build, out):
    """Size of the .deb that CPack makes from the tree, its Installed-Size,
    the stripped program in it and the packages it depends on."""
    result = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
                             "-B", out], capture_output=True, text=True, timeout=300)
    debs = glob.glob(os.path.join(out, "*.deb"))
    if result.returncode != 0 or len(debs) != 1:
        raise RuntimeError(f"cpack in {build} failed:\n{result.stdout}{result.stderr}")
    deb = debs[0]

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    program = next(int(line.split()[2]) for line in listing.splitlines()
                   if line.endswith("./usr/bin/tonewise"))
    depends = {alternative.split()[0] for group in field("Depends").split(",")
               for alternative in [group.split("|")[0].strip()]}
    return {"deb": os.path.getsize(deb), "installed": int(field("Installed-Size")) * 1024,
            "program": program, "depends": depends}


# The table -------------------------------------------------------------------

def comparison_row(what, x11, hybrid, fmt, method):
    """One row of the table: each build's median and spread, and the
    hybrid's cost beside the X11-only build."""
    return (what, f"{fmt(statistics.median(x11))} ({spread(x11, fmt)})",
            f"{fmt(statistics.median(hybrid))} ({spread(hybrid, fmt)})",
            difference(statistics.median(x11), statistics.median(hybrid), fmt), method)


def startup_rows(where, times, runs, how):
    return [comparison_row(f"{what}, {where}", times[("X11-only", name)], times[("hybrid", name)],
                           ms, f"median (min to max) of {runs}, the four programs in turn; {how}")
            for name, what in (("tonewise", "Start-up to the first frame"),
                               ("floor", "Toolkit floor: empty 640×240 Fl_Double_Window"))]


def memory_rows(where, found, settle_s):
    return [comparison_row(f"{what}, {where}", found["X11-only"][i], found["hybrid"][i], mib,
                           f"median (min to max) of {len(found['X11-only'][i])}, side by side, "
                           "paused main window")
            for i, what in enumerate((f"Resident memory (VmRSS) {settle_s:g} s after the first "
                                      "frame", "Peak resident memory (VmHWM) by then"))]


def package_rows(facts):
    x11, hybrid = facts["X11-only"], facts["hybrid"]
    how = "CPack's package of each tree (scripts/package), as dpkg-deb reads it"
    rows = [(what, kib(x11[key]), kib(hybrid[key]), difference(x11[key], hybrid[key], kib), how)
            for key, what in (("program", "Stripped program (/usr/bin/tonewise in the package)"),
                              ("deb", "Debian package (.deb)"),
                              ("installed", "Installed-Size of the package"))]
    gained = ", ".join(sorted(hybrid["depends"] - x11["depends"])) or "none"
    lost = ", ".join(sorted(x11["depends"] - hybrid["depends"])) or "none"
    rows.append(("Packages depended on (Depends)", str(len(x11["depends"])),
                 str(len(hybrid["depends"])),
                 f"{len(hybrid['depends']) - len(x11['depends']):+d}".replace("-", "−"),
                 f"dpkg-shlibdeps, alternatives counted once; the hybrid adds {gained}; "
                 f"drops {lost}"))
    return rows


def table(rows):
    lines = ["| Measure | X11-only build | Hybrid build | Hybrid's cost | Runs and method |",
             "|---|---|---|---|---|"]
    lines += ["| " + " | ".join(cells) + " |" for cells in rows]
    return lines


def parse_args(argv):
    p = argparse.ArgumentParser(description="Measures the hybrid toolkit's cost beside the "
                                "X11-only one; prints a Markdown table.")
    p.add_argument("--hybrid", required=True, help="build tree with the hybrid toolkit")
    p.add_argument("--x11", required=True, help="build tree with TONEWISE_FLTK_WAYLAND=OFF")
    p.add_argument("--startups", type=int, default=10, help="start-ups of each program")
    p.add_argument("--memory-runs", type=int, default=3, help="memory runs of each build")
    p.add_argument("--settle", type=float, default=2.0,
                   help="seconds after the first frame before memory is read")
    return p.parse_args(argv)


def measure(builds, args, tmp):
    runner = Runner(builds, tmp)
    rows = []
    with Step(f"cost of the hybrid toolkit: start-up on X11, {args.startups} times each"):
        x11 = runner.startups(None, args.startups)
    say("starting a Wayland session: weston with its X11 backend, and Xwayland")
    with Weston(tmp) as session:
        if session.x_display is None:
            raise RuntimeError("weston has no Xwayland (install xwayland)")
        with Step(f"cost of the hybrid toolkit: start-up on Wayland, {args.startups} times each"):
            wayland = runner.startups(session, args.startups)
        with Step(f"cost of the hybrid toolkit: memory, {args.memory_runs} runs of each build "
                  "on X11 and Wayland", args.settle + 4):
            started = {place: runner.start_memory(session if place == "wayland" else None,
                                                  args.memory_runs, args.settle)
                       for place in ("x11", "wayland")}
            memory = {place: memory_results(runs) for place, runs in started.items()}
    with Step("cost of the hybrid toolkit: the Debian package of each build"):
        facts = {build: package_facts(tree, os.path.join(tmp, f"package-{i}"))
                 for i, (build, tree) in enumerate(builds.items())}
    rows += startup_rows("X11 (Xvfb, no window manager)", x11, args.startups,
                         "fork to the first drawing into the mapped window (map_timer -f)")
    rows += startup_rows("Wayland session (weston 10)", wayland, args.startups,
                         "hybrid natively, fork to its first commit of the toplevel with a "
                         "buffer (frame_timer); X11-only through Xwayland, as on X11, with "
                         "weston's window manager")
    rows += memory_rows("X11", memory["x11"], args.settle)
    rows += memory_rows("Wayland session (X11-only through Xwayland)", memory["wayland"],
                        args.settle)
    rows += package_rows(facts)
    return rows


def main(argv=None):
    args = parse_args(argv)
    builds = {"X11-only": os.path.abspath(args.x11), "hybrid": os.path.abspath(args.hybrid)}
    header = machine_line()
    tmp = tempfile.mkdtemp(prefix="tonewise-cost-")
    try:
        rows = measure(builds, args, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    lines = [header, "", "Cost of the hybrid toolkit (Wayland and X11) beside the X11-only "
             "one; sound through SDL's dummy driver.", ""] + table(rows)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
