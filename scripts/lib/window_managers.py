"""Starting a private window manager for a script: Xvfb on a free display
with i3 on it, or sway headless (scripts/sway-headless), and waiting until
its socket answers. Each returns the processes it started; stopping them is
the caller's (stop)."""

import os
import subprocess
import time

from i3_ipc import GET_TREE, IpcConnection

SWAY_HEADLESS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sway-headless")


class StartFailed(RuntimeError):
    """A window manager or its X server did not come up."""


def start_xvfb():
    """Xvfb on a display it picks itself (-displayfd), one 1920x1080 screen:
    (process, display such as ":5")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.wait()
        raise StartFailed("Xvfb exited before reporting its display")
    return xvfb, ":" + number.decode()


def start_i3(config, env, log, *options):
    """i3 with the configuration file `config` (which names its socket),
    writing to the open file `log`."""
    return subprocess.Popen(["i3", *options, "-c", config], env=env, stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def start_sway(runtime, config, *options, stdout):
    """sway headless as its own user, its socket at `runtime`/sway-ipc.sock
    (scripts/sway-headless), its output to `stdout`."""
    return subprocess.Popen([SWAY_HEADLESS, runtime, config, *options], stdout=stdout,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def wait_for_socket(process, socket_path, name, seconds):
    """Waits until the window manager `process` answers GET_TREE on
    `socket_path`; StartFailed when it exits first or `seconds` pass."""
    deadline = time.monotonic() + seconds
    while True:
        if process.poll() is not None:
            raise StartFailed(f"{name} exited during start-up, see its log")
        try:
            probe = IpcConnection(socket_path, timeout=seconds)
            try:
                probe.request(GET_TREE)
            finally:
                probe.close()
            return
        except (FileNotFoundError, ConnectionRefusedError, EOFError):
            if time.monotonic() > deadline:
                raise StartFailed(f"{name} did not answer on its socket within {seconds:.0f} s") from None
            time.sleep(0.02)


def stop(processes):
    """Terminates the processes, last started first, and waits for them; one
    that is still there after five seconds is killed."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
    for process in reversed(processes):
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
