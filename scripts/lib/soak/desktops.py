"""The window managers the soak runs on: how each is started in a private
directory, how a window is opened and retitled there, and the choices of
the actions that differ between them."""

import os
import shlex
import subprocess
import threading

import window_managers
from i3_ipc import RUN_COMMAND, IpcConnection

# How long the window manager may take to come up, and to answer a request.
WAIT_SECONDS = 20.0
ANSWER_SECONDS = 30.0


class WindowManager:
    """The window manager under test, started by a subclass in a private
    directory: a socket of its own, a configuration of its own and a log, for
    diagnosis. The soak uses these members: start, stop, alive, launch,
    set_title, socket_path, log_path, process, and the class's action
    choices."""

    NAME = ""
    SOCKET_VARIABLE = ""      # the variable brantwell is given the socket in
    FOCUS_CRITERIA = []       # criteria that pick windows by their kind
    OUTPUT_FOCUS = []
    LAYOUTS = ["splith", "splitv", "tabbed", "stacking", "toggle split", "toggle all"]
    BORDERS = ["normal", "pixel 3", "none", "toggle"]

    def __init__(self, workdir):
        self.workdir = workdir
        self.processes = []
        self.log_path = os.path.join(workdir, self.NAME + ".log")

    def wait_for_socket(self):
        window_managers.wait_for_socket(self.process, self.socket_path, self.NAME, WAIT_SECONDS)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        window_managers.stop(self.processes)


def x_window_argv(random, clients, title):
    """An x11-apps window titled `title`, now and then with a class and
    instance name that is not UTF-8."""
    argv = [arg.encode() for arg in random.choice(clients)] + [b"-title", title.encode()]
    if random.random() < 0.2:
        argv += [b"-name", random.choice([b"caf\xe9", b"\xff\xfe", b"ok-\xc3"])]
    return argv


def xprop_title_argv(window, title):
    return ["xprop", "-id", str(window), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", title]


class I3(WindowManager):
    """Xvfb and i3 with two outputs, a bar and its verbose log (-V); the soak
    starts x11-apps windows itself."""

    NAME = "i3"
    SOCKET_VARIABLE = "I3SOCK"
    FOCUS_CRITERIA = ['[class="XLogo"]', '[class="XEyes"]', '[class="XClock"]', '[class="XCalc"]']
    OUTPUT_FOCUS = ["left", "right", "next"]
    LAYOUTS = WindowManager.LAYOUTS + ["default"]
    CLIENTS = [["xlogo"], ["xeyes"], ["xclock"], ["xcalc"], ["xlogo", "-render"]]
    CONFIG = """# i3 config file (v4)
ipc-socket {socket}
font fixed
focus_follows_mouse no
mouse_warping none
fake-outputs 960x1080+0+0,960x1080+960+0
bar {{
  status_command while echo soak; do sleep 5; done
}}
"""

    def start(self):
        xvfb, display = window_managers.start_xvfb()
        self.processes.append(xvfb)
        self.env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8")
        self.env.pop("I3SOCK", None)
        self.socket_path = os.path.join(self.workdir, "i3.sock")
        config = os.path.join(self.workdir, "i3.config")
        with open(config, "w") as file:
            file.write(self.CONFIG.format(socket=self.socket_path))
        with open(self.log_path, "wb") as log:
            self.process = window_managers.start_i3(config, self.env, log, "-V")
        self.processes.append(self.process)
        self.wait_for_socket()

    def window_argv(self, random, title):
        return x_window_argv(random, self.CLIENTS, title)

    def launch(self, argv):
        """Starts a client on i3's display; returns its process."""
        return subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)

    def set_title(self, window, title):
        subprocess.run(xprop_title_argv(window, title), env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)


def shell_word(arg):
    """`arg` (bytes) as one word for sh; bytes that are not UTF-8 are written
    as printf escapes, so that the command itself stays UTF-8."""
    try:
        return shlex.quote(arg.decode("utf-8"))
    except UnicodeDecodeError:
        return "\"$(printf '" + "".join(f"\\{byte:03o}" for byte in arg) + "')\""


class Sway(WindowManager):
    """sway headless (scripts/sway-headless) with two outputs, a bar,
    XWayland and its debug log (-d). sway starts the windows itself through
    `exec`, so they run as sway's user with sway's WAYLAND_DISPLAY and DISPLAY:
    foot windows (Wayland, running `sleep infinity`) and xlogo under XWayland.
    brantwell finds the socket in SWAYSOCK alone, as when it is started from
    outside sway."""

    NAME = "sway"
    SOCKET_VARIABLE = "SWAYSOCK"
    FOCUS_CRITERIA = ['[class="XLogo"]', '[app_id="foot"]', '[shell="xwayland"]', '[shell="xdg_shell"]']
    OUTPUT_FOCUS = ["left", "right", "HEADLESS-2"]
    BORDERS = WindowManager.BORDERS + ["csd"]
    X_CLIENTS = [["xlogo"], ["xlogo", "-render"]]
    # The headless backend starts with one output; create_output adds the second.
    CONFIG = """output HEADLESS-1 resolution 960x1080 position 0 0
output HEADLESS-2 resolution 960x1080 position 960 0
xwayland enable
focus_follows_mouse no
mouse_warping none
bar {
  status_command while echo soak; do sleep 5; done
}
"""
    QUEUED = b"] Added IPC reply of type "

    def start(self):
        # sway's user must reach its runtime directory and configuration.
        os.chmod(self.workdir, 0o711)
        runtime = os.path.join(self.workdir, "sway-runtime")
        os.mkdir(runtime)
        config = os.path.join(self.workdir, "sway.config")
        with open(config, "w") as file:
            file.write(self.CONFIG)
        self.socket_path = os.path.join(runtime, "sway-ipc.sock")
        self.process = window_managers.start_sway(runtime, config, "-d", stdout=subprocess.PIPE)
        self.processes.append(self.process)
        log = open(self.log_path, "wb", buffering=0)
        self.copier = threading.Thread(target=self._copy_log, args=(log,), daemon=True)
        self.copier.start()
        self.wait_for_socket()
        self.control = IpcConnection(self.socket_path, ANSWER_SECONDS)
        self.control.request(RUN_COMMAND, b"create_output")

    def _copy_log(self, log):
        """Writes sway's log to the log file without the replies and events it
        queues, which it logs whole: trees for every focus event, twenty times
        the rest."""
        with log:
            for line in self.process.stdout:
                if self.QUEUED not in line:
                    log.write(line)

    def window_argv(self, random, title):
        if random.random() < 0.5:
            return [b"foot", b"--title=" + title.encode(), b"sleep", b"infinity"]
        return x_window_argv(random, self.X_CLIENTS, title)

    def launch(self, argv):
        """Has sway start a client; sway's own child, it is not returned. The
        client's output goes to /dev/null: it would inherit sway's standard
        error, the log, and sway writes each log line in several pieces, so a
        client's message could land in the middle of a command's line."""
        self.control.request(RUN_COMMAND, ("exec " + " ".join(map(shell_word, argv))
                                           + " >/dev/null 2>&1").encode())

    def set_title(self, window, title):
        self.launch([arg.encode() for arg in xprop_title_argv(window, title)])



WINDOW_MANAGERS = {"i3": I3, "sway": Sway}
