"""A private PulseAudio sound server for the end-to-end tests.

SoundServer starts Debian's pulseaudio with a null sink as its only output,
in a temporary folder that serves as its home and runtime folder, so that
nothing reaches the user's own server, home or /tmp. client_env() is what a
client (the program through SDL, pacat, pactl) needs to reach it; record()
captures the null sink's monitor as S16LE 44100 Hz stereo, the format that
morse_decoder.MorseDecoder reads. The server can be killed, restarted on the
same socket, stopped and continued, as a desktop's server may be.

    with SoundServer() as server:
        program = Tonewise(env=server.client_env()).start()
        with server.record() as recording:
            recording.decoder.wait_character(5)
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from morse_decoder import MorseDecoder

SINK = "tonewise_null"
RATE, CHANNELS = 44100, 2


class Recording:
    """pacat recording the monitor of the null sink to a growing raw file.

    It ends by itself when the server goes away; stop() ends it otherwise.
    """

    def __init__(self, path, env):
        self.path = path
        with open(path, "wb") as out:
            # A short fragment, so that the file follows the sound closely.
            self.process = subprocess.Popen(
                ["pacat", "--record", "--raw", f"--device={SINK}.monitor",
                 "--format=s16le", f"--rate={RATE}", f"--channels={CHANNELS}",
                 "--latency-msec=20", "--client-name=tonewise-test-recorder"],
                env=env, stdout=out, stderr=subprocess.DEVNULL)
        self.decoder = MorseDecoder(path, rate=RATE, channels=CHANNELS)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.decoder.close()


class SoundServer:
    """One private pulseaudio process, restartable on the same socket.

    log_path, when given, receives the server's debug log (its underruns
    among it) across restarts; otherwise its messages go to a file in the
    private folder, quoted when it fails to start. Use as a context manager;
    leaving it stops the server and removes the folder.
    """

    def __init__(self, log_path=None, start=True):
        self.tmp = tempfile.mkdtemp(prefix="tonewise-pulse-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        for folder in (self.home, self.runtime):
            os.mkdir(folder, 0o700)
        self.socket = os.path.join(self.runtime, "native")
        self.cookie = os.path.join(self.tmp, "cookie")
        self.log_path = log_path
        self.messages_path = os.path.join(self.tmp, "messages")
        self.script = os.path.join(self.tmp, "server.pa")
        with open(self.script, "w") as f:
            f.write(f"load-module module-null-sink sink_name={SINK} "
                    f"rate={RATE} channels={CHANNELS} format=s16le\n"
                    f"set-default-sink {SINK}\n"
                    f"load-module module-native-protocol-unix socket={self.socket}\n")
        self.client_conf = os.path.join(self.tmp, "client.conf")
        with open(self.client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.process = None
        self._recordings = 0
        if start:
            try:
                self.start()
            except BaseException:
                self.close()
                raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _private_env(self):
        """Every folder that pulseaudio or its clients write to, pointed into
        the private one."""
        return {
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "PULSE_RUNTIME_PATH": self.runtime,
            "PULSE_STATE_PATH": os.path.join(self.home, "state"),
            "PULSE_COOKIE": self.cookie,
            "PULSE_CLIENTCONFIG": self.client_conf,
        }

    def client_env(self):
        """Variables for a client's environment (merged into os.environ by
        the caller) that lead it to this server and no other."""
        return {
            "PULSE_SERVER": f"unix:{self.socket}",
            "PULSE_COOKIE": self.cookie,
            "PULSE_CLIENTCONFIG": self.client_conf,
            "SDL_AUDIODRIVER": "pulseaudio",
        }

    def _tool_env(self):
        """The environment for the helpers run here (pactl, pacat)."""
        return {**os.environ, **self._private_env(), **self.client_env()}

    def start(self, timeout=10):
        """Starts the server and waits until it takes clients."""
        if self.running():
            raise RuntimeError("the sound server is already running")
        env = dict(os.environ, **self._private_env())
        for name in ("PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            env.pop(name, None)
        if self.log_path:
            log = ["--log-level=debug", "--log-time=yes",
                   f"--log-target=file:{self.log_path}"]
        else:
            log = ["--log-target=stderr"]
        # No real-time or raised priority: root would get them and a normal
        # user not, and the tests should measure the same server for both.
        command = ["pulseaudio", "-n", f"--file={self.script}",
                   "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                   "--system=no", "--realtime=no", "--high-priority=no",
                   "--disable-shm=yes", *log]
        with open(self.messages_path, "ab") as messages:
            self.process = subprocess.Popen(
                command, env=env, stdin=subprocess.DEVNULL,
                stdout=messages, stderr=messages, start_new_session=True)
        deadline = time.monotonic() + timeout
        while not self.ready():
            if not self.running() or time.monotonic() > deadline:
                status = self.process.poll()
                self.kill()
                raise RuntimeError(
                    f"the sound server did not start (status {status}): "
                    f"{self.messages()[-600:]}")
            time.sleep(0.05)
        return self

    def ready(self):
        """True once the server answers a client on its socket."""
        if not os.path.exists(self.socket):
            return False
        result = subprocess.run(["pactl", "info"], env=self._tool_env(),
                                capture_output=True, timeout=10)
        return result.returncode == 0

    def running(self):
        return self.process is not None and self.process.poll() is None

    def messages(self):
        """What the server has written to its standard error so far."""
        try:
            with open(self.messages_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def kill(self):
        """Kills the server at once (SIGKILL), as a crash would end it."""
        if self.running():
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
        if self.process is not None:
            self.process.wait()

    def restart(self, timeout=10):
        """Kills the server if it runs and starts a new one on the socket."""
        self.kill()
        return self.start(timeout)

    def suspend(self):
        """Stops the server (SIGSTOP): its clients' writes go unanswered."""
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def record(self):
        """Starts a Recording of the null sink's monitor, each to a file of
        its own, so that one made after a restart starts empty."""
        self._recordings += 1
        path = os.path.join(self.tmp, f"monitor-{self._recordings}.raw")
        recording = Recording(path, self._tool_env())
        # The file exists at once; wait until the server sends it sound.
        deadline = time.monotonic() + 5
        while os.path.getsize(path) == 0 and recording.running() \
                and time.monotonic() < deadline:
            time.sleep(0.02)
        return recording

    def sink_inputs(self):
        """Names of the clients playing to the server now."""
        result = subprocess.run(["pactl", "list", "sink-inputs"],
                                env=self._tool_env(), capture_output=True,
                                text=True, timeout=10)
        return [line.split("=", 1)[1].strip().strip('"')
                for line in result.stdout.splitlines()
                if line.strip().startswith("application.name =")]

    def close(self):
        self.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)
