"""A busy machine for the sound: spinning processes, and the underruns that a
private sound server (sound_server.SoundServer with a log) records.

    with SoundServer(log_path=log) as server, BusyLoad(per_core=3):
        mark = log_mark(log)
        ...                                  # play for a while
        count = underruns(log, SDL_STREAM, mark)

Run as root, SDL raises its audio thread to the highest priority of the
normal scheduler, which a normal user's program does not get (no desktop
grants it here); drop_raised_priority() gives up that right for the process
and everything it starts, so that what is measured is a normal user's sound.
"""

import ctypes
import os
import re
import subprocess

# The stream name that SDL2 gives its PulseAudio stream.
SDL_STREAM = "Audio Stream"

# One line per underrun: the server logs the moment a stream's buffer runs
# dry ("Implicit" when found while mixing, "Actual" when the sink asks), and
# not again until the stream has been refilled.
_UNDERRUN = re.compile(r"(?:Actual|Implicit) underrun of '(.*)'$")
_TLENGTH = re.compile(r"Requested tlength=([0-9.]+) ms")

_PR_CAPBSET_DROP = 24
_CAP_SYS_NICE = 23


def parse_cpus(text):
    """CPU numbers from a list such as "12-14" or "0,2,4-6"."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return sorted(cpus)


def drop_raised_priority():
    """Takes the right to raise scheduling priority (CAP_SYS_NICE) out of
    this process's bounding set, so that no program it starts has it; a
    no-op for a normal user, who never had it. Returns whether it holds."""
    if os.geteuid() != 0:
        return True
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(_PR_CAPBSET_DROP, _CAP_SYS_NICE, 0, 0, 0) == 0


class BusyLoad:
    """per_core processes spinning on each CPU of cpus (default: every CPU
    this process may run on), each held to its CPU. Use as a context
    manager; leaving it ends them all."""

    def __init__(self, per_core, cpus=None):
        self.cpus = sorted(cpus or os.sched_getaffinity(0))
        self.per_core = per_core
        self.processes = []

    def __enter__(self):
        try:
            for cpu in self.cpus:
                for _ in range(self.per_core):
                    self.processes.append(subprocess.Popen(
                        ["sh", "-c", "while :; do :; done"],
                        preexec_fn=lambda cpu=cpu: os.sched_setaffinity(0, {cpu}),
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        self.processes = []


def log_mark(log_path):
    """Where the log ends now, for counting what comes after."""
    try:
        return os.path.getsize(log_path)
    except OSError:
        return 0


def _lines_after(log_path, mark):
    with open(log_path, "rb") as f:
        f.seek(mark)
        return f.read().decode(errors="replace").splitlines()


def underruns(log_path, stream, mark=0):
    """Underruns of the stream named stream logged after mark."""
    return sum(1 for line in _lines_after(log_path, mark)
               if (m := _UNDERRUN.search(line)) and m.group(1) == stream)


def requested_latency_ms(log_path, mark=0):
    """The latency (target length) that the first playback stream to
    connect after mark asked of the server, in ms; None if none did."""
    for line in _lines_after(log_path, mark):
        if m := _TLENGTH.search(line):
            return float(m.group(1))
    return None
