#!/usr/bin/env python3
"""Underruns per minute of the program's sound through a sound server, with
the machine idle and with one and three busy processes per core, beside a
plain client (pacat) that asks the server for the same latency.

Runs on a display (tests/with-xvfb). A private PulseAudio server with a null
sink logs every underrun of every stream; the program teaches with nobody
answering (a click on the code box, then reveals and resendings), pacat
plays a steady tone, each alone for the same time in each load. Both run
with the priority a normal user's program gets (see sound_load). Prints the
rows as JSON for program_bench.py, or as a table with --table.
"""

import argparse
import array
import json
import math
import os
import subprocess
import sys
import shutil
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "app"))
import tonewise_driver as driver  # noqa: E402
from sound_load import (SDL_STREAM, BusyLoad, drop_raised_priority,  # noqa: E402
                        log_mark, parse_cpus, requested_latency_ms, underruns)
from sound_server import SoundServer  # noqa: E402

PLAIN_STREAM = "plain tone"
LOADS = (0, 1, 3)


def say(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def tone_file(path, seconds, rate=11025, hz=1000):
    second = array.array("h", (round(16000 * math.sin(2 * math.pi * hz * i / rate))
                               for i in range(rate)))
    with open(path, "wb") as f:
        for _ in range(math.ceil(seconds)):
            second.tofile(f)


def program_window(server, seconds):
    """Underruns of the teaching program's stream over seconds, and the
    latency its stream asked for."""
    env = server.client_env()
    env.pop("SDL_AUDIODRIVER")
    log = server.log_path
    mark = log_mark(log)
    with driver.Tonewise(audio_driver="pulseaudio", env=env) as program:
        # A loaded machine is slow to map and draw the window.
        program.wid = program.wait_window(timeout=30)
        time.sleep(1)
        program.start_lesson()
        time.sleep(1)  # the lesson under way
        start = log_mark(log)
        time.sleep(seconds)
        count = underruns(log, SDL_STREAM, start)
    return count, requested_latency_ms(log, mark)


def plain_window(server, seconds, latency_ms, tone):
    """Underruns of pacat playing tone at latency_ms over seconds."""
    log = server.log_path
    player = subprocess.Popen(
        ["pacat", "--playback", "--raw", "--format=s16le", "--rate=11025",
         "--channels=1", f"--latency-msec={latency_ms}",
         f"--stream-name={PLAIN_STREAM}", tone],
        env=dict(os.environ, **server.client_env()),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        start = log_mark(log)
        time.sleep(seconds)
        if player.poll() is not None:
            raise RuntimeError(f"pacat ended early with status {player.returncode}")
        return underruns(log, PLAIN_STREAM, start)
    finally:
        player.kill()
        player.wait()


def measure(seconds, cpus):
    """{load: (program count, plain count)} and the latency used."""
    tmp = tempfile.mkdtemp(prefix="tonewise-underruns-")
    tone = os.path.join(tmp, "tone.raw")
    tone_file(tone, seconds + 5)
    results, latency = {}, None
    try:
        with SoundServer(log_path=os.path.join(tmp, "server.log")) as server:
            for per_core in LOADS:
                with BusyLoad(per_core, cpus):
                    say(f"  underruns, {load_name(per_core)}: the program, then pacat")
                    program, asked = program_window(server, seconds)
                    if asked is None:
                        raise RuntimeError("the program's stream was not found in the log")
                    latency = latency or asked
                    plain = plain_window(server, seconds, max(1, round(latency)), tone)
                results[per_core] = (program, plain)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return results, latency


def load_name(per_core):
    return "idle" if per_core == 0 else \
        f"{per_core} busy process{'es' if per_core > 1 else ''} per core"


def rows(results, latency, seconds, cpus, pinned):
    per_minute = lambda count: f"{count * 60 / seconds:.1f}"
    where = (f"server, clients and load held to CPUs {','.join(map(str, cpus))}"
             if pinned else f"load on all {len(cpus)} CPUs")
    out = []
    for per_core, (program, plain) in results.items():
        out.append((
            f"Underruns per minute through the sound server, {load_name(per_core)}",
            f"{per_minute(program)} (pacat {per_minute(plain)})",
            f"program {program}, pacat {plain}, in {seconds:g} s",
            f"the program teaching, nobody answering, then pacat at the program's "
            f"{latency:.1f} ms latency, each {seconds:g} s; private PulseAudio, null "
            f"sink, underruns from its log; normal user's priority; {where}"))
    return out


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--program", default=driver.PROGRAM,
                   help="the program (default: $TONEWISE_PROGRAM)")
    p.add_argument("--seconds", type=float, default=30.0, help="length of each run")
    p.add_argument("--cpus", help="hold server, clients and load to these CPUs, e.g. 12-14")
    p.add_argument("--table", action="store_true", help="print a Markdown table")
    args = p.parse_args(argv)
    driver.PROGRAM = args.program
    if args.cpus:
        os.sched_setaffinity(0, parse_cpus(args.cpus))
    cpus = sorted(os.sched_getaffinity(0))
    if not drop_raised_priority():
        raise RuntimeError("could not give up the right to raise priority")
    results, latency = measure(args.seconds, cpus)
    table = rows(results, latency, args.seconds, cpus, bool(args.cpus))
    if args.table:
        for cells in table:
            print("| " + " | ".join(cells) + " |")
    else:
        json.dump(table, sys.stdout)


if __name__ == "__main__":
    main()
