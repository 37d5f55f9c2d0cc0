"""A private PulseAudio sound server for the end-to-end tests.

SoundServer starts Debian's pulseaudio with a null sink as its only output,
in a temporary folder that serves as its home and runtime folder, so that
nothing reaches the user's own server, home or /tmp. client_env() is what a
client (the program through SDL, pacat, pactl) needs to reach it; record()
captures the null sink's monitor as S16LE 44100 Hz stereo, the format that
morse_decoder.MorseDecoder reads. The server can be killed, restarted on the
same socket, stopped and continued, and lose its sink and get it back, as a
desktop's server may; a SilentListener can take its socket meanwhile and
never answer, as a server that hangs.

    with SoundServer() as server:
        program = Tonewise(env=server.client_env()).start()
        with server.record() as recording:
            recording.decoder.wait_character(5)
"""

import os
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from morse_decoder import MorseDecoder

SINK = "tonewise_null"
RATE, CHANNELS = 44100, 2


def _recorder(env, out, name):
    """pacat recording the null sink's monitor to out, in the decoder's
    format; a short fragment, so that the file follows the sound closely."""
    return subprocess.Popen(
        ["pacat", "--record", "--raw", f"--device={SINK}.monitor",
         "--format=s16le", f"--rate={RATE}", f"--channels={CHANNELS}",
         "--latency-msec=20", f"--client-name={name}"],
        env=env, stdout=out, stderr=subprocess.DEVNULL)


def _wait_until(predicate, timeout):
    """Polls predicate until it is true (True) or timeout passes (False)."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Recording:
    """pacat recording the monitor of the null sink to a growing raw file.

    It ends by itself when the server goes away; stop() ends it otherwise.
    """

    def __init__(self, path, env):
        self.path = path
        with open(path, "wb") as out:
            self.process = _recorder(env, out, "tonewise-test-recorder")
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


class SilentListener:
    """Takes a server's socket, accepts every connection and never answers,
    as a server that hangs without going away: a client's handshake waits
    there for good. What clients send is read and dropped, so that it is the
    missing answer they wait for, never a full socket. Use as a context
    manager; leaving it closes the connections and removes the socket.
    """

    def __init__(self, path):
        self.path = path
        # A server killed outright leaves its socket file behind.
        if os.path.exists(path):
            os.unlink(path)
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.bind(path)
        self._socket.listen(16)
        self._socket.setblocking(False)
        self.accepted = 0
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._socket, selectors.EVENT_READ)
        self._closing = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _serve(self):
        while not self._closing.is_set():
            for key, _ in self._selector.select(timeout=0.05):
                if key.fileobj is self._socket:
                    try:
                        connection, _ = self._socket.accept()
                    except BlockingIOError:
                        continue
                    connection.setblocking(False)
                    self._selector.register(connection, selectors.EVENT_READ)
                    self.accepted += 1
                    continue
                try:
                    data = key.fileobj.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self._selector.unregister(key.fileobj)
                    key.fileobj.close()

    def close(self):
        if self._closing.is_set():
            return
        self._closing.set()
        self._thread.join()
        for key in list(self._selector.get_map().values()):
            key.fileobj.close()
        self._selector.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class SoundServer:
    """One private pulseaudio process, restartable on the same socket.

    log_path, when given, receives the server's debug log (its underruns
    among it) across restarts; otherwise its messages go to a file in the
    private folder, quoted when it fails to start. Besides the program and
    the recordings, the server always has one listener of its own on the
    sink's monitor (see _set_pace). Use as a context manager; leaving it
    stops the server and removes the folder.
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
        self.answered_at = None
        self._pace = None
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

    def _daemon_env(self):
        env = dict(os.environ, **self._private_env())
        for name in ("PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            env.pop(name, None)
        return env

    def _command(self):
        """The command line of the server that kill() ends."""
        if self.log_path:
            log = ["--log-level=debug", "--log-time=yes",
                   f"--log-target=file:{self.log_path}"]
        else:
            log = ["--log-target=stderr"]
        # No real-time or raised priority: root would get them and a normal
        # user not, and the tests should measure the same server for both.
        return ["pulseaudio", "-n", f"--file={self.script}",
                "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                "--system=no", "--realtime=no", "--high-priority=no",
                "--disable-shm=yes", *log]

    def start(self, timeout=10, pace=True):
        """Starts the server and waits until it takes clients; answered_at
        is then the monotonic time of its first answer to pactl info.
        pace=False leaves out the listener of _set_pace, for a test that
        must act on the server from its first answer on."""
        if self.running():
            raise RuntimeError("the sound server is already running")
        self.process = self._spawn(self._command(), self._daemon_env())
        try:
            self._wait_ready(timeout)
            self._prepare(pace)
        except BaseException:
            self.kill()
            raise
        return self

    def _spawn(self, command, env):
        """Starts a daemon of the server, its messages to the private file."""
        with open(self.messages_path, "ab") as messages:
            return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=messages, stderr=messages,
                                    start_new_session=True)

    def _prepare(self, pace):
        if pace:
            self._set_pace()

    def _wait_ready(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.ready():
            if not self.running() or time.monotonic() > deadline:
                raise RuntimeError(
                    f"the sound server did not start (status "
                    f"{self.process.poll()}): {self.messages()[-600:]}")
            time.sleep(0.05)
        self.answered_at = time.monotonic()

    def _set_pace(self):
        """An idle null sink renders two seconds ahead, so that a client
        which connects then is heard only two seconds later; after a restart
        the program would be. A listener of its own, kept for the life of
        the server, holds the sink to short blocks, and a suspension drops
        the two seconds already rendered."""
        self._pace = _recorder(self._tool_env(), subprocess.DEVNULL,
                               "tonewise-test-pace")
        if not _wait_until(lambda: "tonewise-test-pace" in self._pactl(
                "list", "source-outputs"), 5):
            raise RuntimeError("the sound server took no listener")
        self._pactl("suspend-sink", SINK, "1")
        self._pactl("suspend-sink", SINK, "0")

    def _pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self._tool_env(),
                              capture_output=True, text=True, timeout=10).stdout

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
            self.process.kill()
        if self.process is not None:
            self.process.wait()
        self._stop_pace()

    def _stop_pace(self):
        if self._pace is not None:
            self._pace.kill()
            self._pace.wait()
            self._pace = None

    def restart(self, timeout=10):
        """Kills the server if it runs and starts a new one on the socket."""
        self.kill()
        return self.start(timeout)

    def suspend(self):
        """Stops the server (SIGSTOP): its clients' writes go unanswered."""
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def take_socket(self):
        """A SilentListener on the socket of the server, which must not be
        running: it takes the place of a killed server."""
        if self.running():
            raise RuntimeError("the sound server still holds its socket")
        return SilentListener(self.socket)

    def remove_sink(self):
        """Unloads the null sink, as when the last output device goes away;
        the server goes on with no sink at all."""
        self._stop_pace()
        self._pactl("unload-module", "module-null-sink")
        if not _wait_until(lambda: not self._pactl("list", "short", "sinks").strip(), 5):
            raise RuntimeError(f"the server kept a sink: "
                               f"{self._pactl('list', 'short', 'sinks')}")

    def add_sink(self):
        """Loads the null sink again, as the default sink, where remove_sink
        took it away."""
        self._load_sink("format=s16le")
        self._set_pace()

    def _load_sink(self, *arguments):
        self._pactl("load-module", "module-null-sink", f"sink_name={SINK}",
                    f"rate={RATE}", f"channels={CHANNELS}", *arguments)
        self._pactl("set-default-sink", SINK)
        if not _wait_until(lambda: SINK in self._pactl("list", "short", "sinks"), 5):
            raise RuntimeError(f"{self._command()[0]} made no null sink")

    def record(self):
        """Starts a Recording of the null sink's monitor, each to a file of
        its own, so that one made after a restart starts empty."""
        self._recordings += 1
        path = os.path.join(self.tmp, f"monitor-{self._recordings}.raw")
        recording = Recording(path, self._tool_env())
        # The file exists at once; wait until the server sends it sound.
        _wait_until(lambda: os.path.getsize(path) > 0 or not recording.running(), 5)
        return recording

    def sink_inputs(self):
        """Names of the clients playing to the server now."""
        return [line.split("=", 1)[1].strip().strip('"')
                for line in self._pactl("list", "sink-inputs").splitlines()
                if line.strip().startswith("application.name =")]

    def close(self):
        self.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


class PipeWireServer(SoundServer):
    """PipeWire's PulseAudio server in place of PulseAudio, with the same
    interface: pipewire and its session manager, wireplumber, run for the
    life of the object on a private D-Bus (wireplumber needs one); start,
    kill and suspend act on pipewire-pulse, the pulse server that clients
    talk to, whose crash a desktop recovers from by starting it again. A
    null sink is loaded through it at every start. log_path is not used.
    native_client_env() leads a client to pipewire itself instead, and
    restart_pipewire() restarts the stack under it.
    """

    def __init__(self, log_path=None, start=True):
        super().__init__(log_path, start=False)
        self.bus = os.path.join(self.runtime, "bus")
        self._daemons = []
        try:
            self._daemons.append(self._spawn(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address=unix:path={self.bus}"], self._daemon_env()))
            if not _wait_until(lambda: os.path.exists(self.bus), 5):
                raise RuntimeError(f"no private D-Bus: {self.messages()[-600:]}")
            self._start_pipewire()
            if start:
                self.start()
        except BaseException:
            self.close()
            raise

    def _start_pipewire(self):
        """Starts pipewire and wireplumber, after the D-Bus daemon."""
        native = os.path.join(self.runtime, "pipewire-0")
        # A pipewire killed outright leaves its socket behind, which would
        # pass for the new one's before that listens.
        if os.path.exists(native):
            os.unlink(native)
        self._daemons.append(self._spawn(["pipewire"], self._daemon_env()))
        if not _wait_until(lambda: os.path.exists(native), 5):
            raise RuntimeError(f"pipewire did not start: {self.messages()[-600:]}")
        self._daemons.append(self._spawn(["wireplumber"], self._daemon_env()))

    def native_client_env(self):
        """Variables for a client of PipeWire itself, through SDL's own
        PipeWire driver rather than the pulse server."""
        return {
            "PIPEWIRE_RUNTIME_DIR": self.runtime,
            "SDL_AUDIODRIVER": "pipewire",
        }

    def restart_pipewire(self, timeout=10):
        """Kills pipewire and wireplumber, as a crash of the stack would,
        and starts them again; the pulse server, which cannot outlive
        pipewire, is started again after them with its null sink. The
        D-Bus daemon stays."""
        self.kill()
        for daemon in reversed(self._daemons[1:]):
            daemon.kill()
            daemon.wait()
        del self._daemons[1:]
        self._start_pipewire()
        return self.start(timeout)

    def _daemon_env(self):
        env = super()._daemon_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.bus}"
        return env

    def _command(self):
        return ["pipewire-pulse"]

    def _prepare(self, pace):
        self._load_sink()

    def remove_sink(self):
        # pipewire-pulse loads module-always-sink, whose own null sink would
        # stand in for the one removed.
        self._pactl("unload-module", "module-always-sink")
        super().remove_sink()

    def add_sink(self):
        self._load_sink()

    def close(self):
        self.kill()
        for daemon in reversed(self._daemons):
            daemon.kill()
            daemon.wait()
        self._daemons = []
        super().close()
