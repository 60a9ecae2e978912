"""The soak's driver: it starts the window manager, the IPC recorder and
brantwell, runs the actions, records the event stream and brantwell's
decisions and commands as they come, and checks the desktop at quiet
points. What it records is judged by oracle.py and reported by report.py."""

import collections
import json
import os
import random
import re
import subprocess
import sys
import threading
import time

import ipc_recorder
from i3_ipc import GET_TREE, RUN_COMMAND, SUBSCRIBE, TICK_EVENT, WINDOW_EVENT, IpcConnection
from soak import actions, oracle
from soak.desktops import ANSWER_SECONDS, WAIT_SECONDS, WINDOW_MANAGERS

SAMPLE_SECONDS = 0.5

DECISION_LINE = re.compile(rb"^DEBUG \[brantwell\] name=(.*), tabbed_parent=(true|false|unknown)$")
LOGGED_TOKEN = re.compile(rb'^Some\("(w\d+) ')
STRUCTURAL_CHANGES = {"move", "floating"}


class SetupError(Exception):
    """A fault of the soak's own set-up rather than of brantwell."""


class WindowManagerEnded(SetupError):
    """The window manager ended or stopped answering: i3 4.22 now and then
    aborts under these actions (state_for_frame, after closing a workspace
    twice)."""


def decode(payload):
    # i3 copies some X properties raw into its JSON, so it may not be UTF-8.
    return json.loads(payload.decode("utf-8", errors="replace"))


class EventRecorder(threading.Thread, oracle.Stream):
    """Reads window and tick events: the Stream of the soak's own view, the
    soak adding its structural actions. Appends only; other threads read the
    lists."""

    def __init__(self, socket_path):
        threading.Thread.__init__(self, daemon=True)
        oracle.Stream.__init__(self)
        self.events = IpcConnection(socket_path, ANSWER_SECONDS)
        self.events.request(SUBSCRIBE, b'["window","tick"]')
        self.events.sock.settimeout(None)
        self.stream_length = 0
        self.new_windows = []     # (con id, X window id, name) of "new" events
        self.closed = []          # con ids of "close" events
        self.error = None
        self.negative = 0         # window events with a rectangle at a negative position
        self.not_utf8 = 0         # window events whose payload is not UTF-8

    def run(self):
        try:
            while True:
                message_type, payload = self.events.read()
                index = self.stream_length
                if message_type == TICK_EVENT:
                    tick = decode(payload)["payload"]
                    if tick:
                        self.ticks[tick] = index
                    self.stream_length += 1
                    continue
                if message_type != WINDOW_EVENT:
                    continue
                event = decode(payload)
                change, container = event["change"], event["container"]
                if any(container[key]["x"] < 0 or container[key]["y"] < 0 for key in ("rect", "deco_rect")):
                    self.negative += 1
                try:
                    payload.decode("utf-8")
                except UnicodeDecodeError:
                    self.not_utf8 += 1
                if change in STRUCTURAL_CHANGES:
                    self.changes.append(index)
                if change == "new":
                    self.new_windows.append((container["id"], container.get("window"), container.get("name")))
                elif change == "close":
                    self.closed.append(container["id"])
                elif change == "focus":
                    self.focus.append(oracle.focus_event(index, container))
                self.stream_length += 1
        except (EOFError, OSError):
            pass
        except Exception as error:  # reported by the main thread
            self.error = error


class RelayRecord(threading.Thread):
    """Reads the recorder's record as it is written, through a named pipe.
    Of the window manager's side it takes the focus events each client read
    and the trees it fetched after them, and keeps in `seen`, by process id,
    the oracle's decision on each pair (brantwell fetches one tree per focus
    event, in order), with the last tree of each client in `last_tree`; the
    rest of that side (a tree for every focus event) is dropped, so that it
    never fills a disk. It keeps the clients' side and the connections in
    `records` and in the file `kept_path`. Appends only; the main thread
    reads the lists."""

    def __init__(self, pipe_path, kept_path):
        super().__init__(daemon=True)
        os.mkfifo(pipe_path)
        self.pipe_path = pipe_path
        self.kept_path = kept_path
        self.records = []
        self.seen = collections.defaultdict(list)
        self.last_tree = {}
        self.pids = {}            # connection -> the process id of its client
        self.waiting = collections.defaultdict(collections.deque)  # process id -> focus events without a tree
        self.error = None

    def run(self):
        try:
            with open(self.pipe_path, "rb") as record, open(self.kept_path, "wb", buffering=0) as kept:
                for line in record:
                    if not line.endswith(b"\n"):  # the recorder ended in the middle of a line
                        break
                    entry = json.loads(line)
                    if entry["kind"] == "message" and entry["from"] != "client":
                        self._take(entry)
                        continue
                    if entry["kind"] == "open":
                        self.pids[entry["connection"]] = entry["pid"]
                    kept.write(line)
                    self.records.append(entry)
        except Exception as error:  # reported by the main thread
            self.error = error

    def _take(self, entry):
        pid = self.pids.get(entry["connection"])
        if entry["type"] == WINDOW_EVENT:
            event = decode(bytes.fromhex(entry["payload"]))
            if event.get("change") == "focus":
                self.waiting[pid].append(event["container"])
        elif entry["type"] == GET_TREE and self.waiting[pid]:
            tree = decode(bytes.fromhex(entry["payload"]))
            self.last_tree[pid] = tree
            self.seen[pid].append(oracle.decide(self.waiting[pid].popleft(), tree))


class Brantwell:
    """One brantwell process with its standard error read as it comes."""

    def __init__(self, path, wm, socket_path, number):
        self.number = number
        self.decisions = []       # (logged token, tabbed_parent as logged) per debug line
        self.other_lines = []
        self.cpu = 0
        self.samples = []
        env = {key: value for key, value in os.environ.items() if key not in ("I3SOCK", "SWAYSOCK")}
        env.update({wm.SOCKET_VARIABLE: socket_path, "BRANTWELL_LOG": "debug"})
        self.process = subprocess.Popen([path], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.pid = self.process.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            line = line.rstrip(b"\n")
            match = DECISION_LINE.match(line)
            if match:
                token = LOGGED_TOKEN.match(match.group(1))
                self.decisions.append((token.group(1).decode() if token else None, match.group(2).decode()))
            else:
                self.other_lines.append(line.decode("utf-8", errors="replace"))

    def connected(self):
        """brantwell opens its third connection only after subscribing."""
        try:
            fds = os.listdir(f"/proc/{self.pid}/fd")
            return sum(os.readlink(f"/proc/{self.pid}/fd/{fd}").startswith("socket:") for fd in fds) >= 3
        except OSError:
            return False

    def sample(self):
        try:
            with open(f"/proc/{self.pid}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            fds = len(os.listdir(f"/proc/{self.pid}/fd"))
            self.cpu = process_cpu(self.pid)
        except (OSError, ValueError):
            return
        if "VmRSS" not in fields:  # it has ended and not yet been waited for
            return
        self.samples.append((time.monotonic(), int(fields["VmRSS"].split()[0]), int(fields["Threads"]), fds))


def process_cpu(pid):
    """User and system CPU seconds of a process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Soak:
    """One run: the window manager, the recorder in front of it, brantwell
    (started again whenever it ends), the seeded actions (actions.Actions),
    the quiet points with their spot checks, and what report.py accounts
    for at the end."""

    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.random = random.Random(args.seed)
        self.wm = WINDOW_MANAGERS[args.wm](workdir)
        self.actions = collections.Counter()
        self.structural = []      # (tick before, tick after) per structural action
        self.instances = []
        self.log = []             # (process id, command) per command a client of the relay sent, in order
        self.clients_of_relay = {}  # relay connection -> the process id of its client
        self.relay_streams_ended = 0  # directions of relayed connections that have ended
        self.relay = None         # the recorder's process
        self.seen_records = 0     # how many of the recorder's records poll_log has taken
        self.actor = actions.Actions(self)
        self.spot = collections.Counter()
        self.spot_failures = []
        self.sent = collections.deque(maxlen=60)  # (stream length then, command) of the soak's last commands
        self.findings = []
        self.brantwell_commands_logged = 0

    # --- set-up ------------------------------------------------------------

    def start(self):
        self.wm.start()
        # brantwell reaches the window manager through the recorder, which
        # records every message it sends; the soak's own connections go to
        # the window manager directly.
        self.relay_path = os.path.join(self.workdir, "recorder.sock")
        pipe = os.path.join(self.workdir, "ipc-record.pipe")
        self.record = RelayRecord(pipe, os.path.join(self.workdir, "ipc-record"))
        self.record.start()
        with open(os.path.join(self.workdir, "ipc-recorder.log"), "wb") as log:
            try:
                self.relay = ipc_recorder.start(self.relay_path, self.wm.socket_path, pipe, log)
            except RuntimeError as error:
                raise SetupError(str(error)) from None
        self.commands = IpcConnection(self.wm.socket_path, ANSWER_SECONDS)
        self.recorder = EventRecorder(self.wm.socket_path)
        self.recorder.structural = self.structural
        self.recorder.start()
        self.start_brantwell()

    def start_brantwell(self):
        number = len(self.instances) + 1
        self.commands.tick(f"p{number}")
        brantwell = Brantwell(self.args.brantwell, self.wm, self.relay_path, number)
        brantwell.status = None
        brantwell.first_event = None
        self.instances.append(brantwell)
        deadline = time.monotonic() + WAIT_SECONDS
        while not brantwell.connected():
            if brantwell.process.poll() is not None or time.monotonic() > deadline:
                self.note_end(brantwell)
                raise SetupError(f"brantwell did not connect: status {brantwell.process.poll()}, "
                                 f"stderr {brantwell.other_lines[-5:]}")
            time.sleep(0.01)
        self.commands.tick(f"i{number}")

    def note_end(self, brantwell):
        brantwell.reader.join(timeout=5)
        brantwell.status = brantwell.process.wait()
        with open(os.path.join(self.workdir, f"brantwell-{brantwell.number}.stderr"), "w") as file:
            file.write("".join(line + "\n" for line in brantwell.other_lines))

    def check_brantwell(self):
        brantwell = self.instances[-1]
        if brantwell.process.poll() is None:
            return
        self.note_end(brantwell)
        time.sleep(0.2)
        self.start_brantwell()

    # --- talking to the window manager ------------------------------------------------

    def run(self, command):
        self.actions["commands sent"] += 1
        self.sent.append((self.recorder.stream_length, command))
        return decode(self.commands.request(RUN_COMMAND, command.encode()))

    def run_structural(self, command):
        """A command that may move containers to other parents, fenced by ticks.
        Mostly it waits first until brantwell has decided on every focus event
        so far; the rest come while it is deciding."""
        if self.random.random() < 0.75:
            self.catch_up()
        number = len(self.structural)
        self.commands.tick(f"s{number}")
        self.run(command)
        self.commands.tick(f"t{number}")
        self.structural.append((f"s{number}", f"t{number}"))

    def catch_up(self, seconds=2.0):
        """Waits (briefly) until brantwell has decided on the focus events so far."""
        brantwell = self.instances[-1]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and brantwell.process.poll() is None:
            if self.first_event(brantwell) + len(brantwell.decisions) >= len(self.recorder.focus):
                return
            time.sleep(0.001)

    def burst(self, commands):
        """Sends the commands without waiting for replies, then reads them all."""
        for command in commands:
            self.sent.append((self.recorder.stream_length, command))
            self.commands.send(RUN_COMMAND, command.encode())
        for _ in commands:
            self.commands.read()
        self.actions["commands sent"] += len(commands)

    def tree(self):
        return decode(self.commands.request(GET_TREE))

    # --- quiet points and spot checks ---------------------------------------

    def poll_log(self):
        """Takes the commands the recorder has recorded since the last call,
        each with the process id of the client that sent it."""
        records = self.record.records
        end = len(records)
        for record in records[self.seen_records:end]:
            if record["kind"] == "open":
                self.clients_of_relay[record["connection"]] = record["pid"]
            elif record["kind"] == "message" and record["from"] == "client" and record["type"] == RUN_COMMAND:
                command = bytes.fromhex(record["payload"]).decode("utf-8", errors="replace")
                self.log.append((self.clients_of_relay[record["connection"]], command))
                if oracle.BRANTWELL_COMMAND.match(command) or oracle.UNTARGETED_COMMAND.match(command):
                    self.brantwell_commands_logged += 1
            elif record["kind"] == "end":
                self.relay_streams_ended += 1
        self.seen_records = end

    def settle(self, seconds=WAIT_SECONDS):
        """Waits until brantwell has decided on every focus event so far, the
        record has its trees for them and its commands have stopped arriving.
        False if it does not get there."""
        brantwell = self.instances[-1]
        deadline = time.monotonic() + seconds
        seen = None
        while time.monotonic() < deadline:
            if brantwell.process.poll() is not None:
                return False
            focus = len(self.recorder.focus)
            handled = self.first_event(brantwell) + len(brantwell.decisions)
            recorded = len(self.record.seen[brantwell.pid]) >= len(brantwell.decisions)
            self.poll_log()
            logged = self.brantwell_commands_logged
            state = (focus, handled, logged)
            if focus == handled and recorded and state == seen:
                return True
            seen = state if focus == handled else None
            time.sleep(0.05)
        return False

    def first_event(self, brantwell):
        """The index of the first focus event brantwell can have seen."""
        if brantwell.first_event is not None:
            return brantwell.first_event
        first = oracle.first_event(self.recorder, brantwell.number)
        if first is None:
            return len(self.recorder.focus)
        if first < len(self.recorder.focus):
            brantwell.first_event = first
        return first

    def spot_check(self):
        # A focus change of its own, so that the last focus event is likely
        # to come after the last change of the tree.
        self.run("focus " + self.random.choice(["left", "right", "up", "down"]))
        if not self.settle():
            self.spot["skipped (not quiet)"] += 1
            return
        before = self.recorder.stream_length
        tree = self.tree()
        time.sleep(0.05)
        if self.recorder.stream_length != before or not self.recorder.focus:
            self.spot["skipped (events during the check)"] += 1
            return
        event = self.recorder.focus[-1]
        brantwell = self.instances[-1]
        if self.first_event(brantwell) >= len(self.recorder.focus):
            self.spot["skipped (brantwell started after the last focus event)"] += 1
            return
        _, reach = oracle.change_intervals(self.recorder)
        if reach and reach[-1] > event["stream"]:
            self.spot["skipped (tree changed after the last focus event)"] += 1
            return
        seen = self.record.seen[brantwell.pid]
        if not seen or seen[-1]["id"] != event["id"]:
            self.spot["skipped (brantwell's tree for the last focus event not recorded)"] += 1
            return
        verdict, detail = oracle.spot_check(tree, seen[-1])
        self.spot[verdict] += 1
        if verdict == "failed":
            self.spot_failures.append(f"focus event {len(self.recorder.focus) - 1}: {detail}")
            self.keep_spot_failure(tree, seen, brantwell)

    def keep_spot_failure(self, tree, seen, brantwell):
        """Writes what a failed spot check saw to spot-failure-<n>.json: the
        tree then, brantwell's tree for the last focus event and its last
        decisions and commands, and the soak's last commands."""
        self.poll_log()
        commands = [command for pid, command in self.log if pid == brantwell.pid][-20:]
        path = os.path.join(self.workdir, f"spot-failure-{len(self.spot_failures)}.json")
        with open(path, "w") as file:
            json.dump({"failure": self.spot_failures[-1], "stream length": self.recorder.stream_length,
                       "soak's last commands (stream length then, command)": list(self.sent),
                       "brantwell's last decisions": seen[-8:], "brantwell's last commands": commands,
                       "brantwell's tree for the last focus event": self.record.last_tree.get(brantwell.pid),
                       "tree at the check": tree}, file, indent=1)

    def sample(self):
        self.instances[-1].sample()

    # --- the run ---------------------------------------------------------------

    def soak(self):
        deadline = time.monotonic() + self.args.timeout if self.args.timeout else None
        last_sample = 0.0
        last_report = time.monotonic()
        actions_since_check = 0
        self.started = time.monotonic()
        while len(self.recorder.focus) < self.args.focus_changes:
            if not self.wm.alive():
                raise WindowManagerEnded(f"{self.wm.NAME} ended; see {self.wm.log_path}")
            if self.recorder.error:
                raise self.recorder.error
            if self.record.error:
                raise self.record.error
            if deadline and time.monotonic() > deadline:
                self.findings.append(f"time limit of {self.args.timeout} s reached after "
                                     f"{len(self.recorder.focus)} focus changes")
                break
            self.check_brantwell()
            self.actor.refresh_windows()
            self.actor.act()
            actions_since_check += 1
            now = time.monotonic()
            if now - last_sample > SAMPLE_SECONDS:
                self.sample()
                self.poll_log()
                last_sample = now
            if actions_since_check >= self.args.check_every:
                self.spot_check()
                actions_since_check = 0
            if now - last_report > 30:
                print(f"soak: {len(self.recorder.focus)} focus changes, "
                      f"{sum(self.actions.values()) - self.actions['commands sent']} actions, "
                      f"{now - self.started:.0f} s", file=sys.stderr, flush=True)
                last_report = now
        self.elapsed = time.monotonic() - self.started
        self.check_brantwell()
        if not self.settle():
            self.findings.append("brantwell did not decide on every focus event before the end")
        self.spot_check()
        self.sample()
        self.wm_cpu = process_cpu(self.wm.process.pid)
        self.finish()

    def finish(self):
        """Tells the window manager to exit: brantwell must see its event stream end and exit 0."""
        brantwell = self.instances[-1]
        try:
            self.commands.send(RUN_COMMAND, b"exit")
        except OSError:
            pass
        try:
            brantwell.final_status = brantwell.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            brantwell.process.kill()
            brantwell.final_status = f"still running 20 s after {self.wm.NAME} exited"
        brantwell.reader.join(timeout=5)
        if brantwell.final_status != 0:
            self.findings.append(f"brantwell did not exit with status 0 when {self.wm.NAME} exited: {brantwell.final_status}; "
                                 f"standard error: {brantwell.other_lines[-10:]!r}")
        self.wm.process.wait(timeout=WAIT_SECONDS)
        # With the window manager gone every relayed connection ends both
        # ways; by then the recorder has recorded all that brantwell sent.
        deadline = time.monotonic() + 5
        self.poll_log()
        while self.relay_streams_ended < 2 * len(self.clients_of_relay) and time.monotonic() < deadline:
            time.sleep(0.05)
            self.poll_log()
        self.recorder.join(timeout=5)
