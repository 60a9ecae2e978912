"""A private sway headless with one 1280x800 output for the reproducers
(scripts/sway-move-crash, scripts/sway-fullscreen-trials): start it, send it
commands one message at a time, open foot windows and show the tree's shape."""

import json
import os
import shutil
import tempfile
import time

from i3_ipc import GET_TREE, RUN_COMMAND, IpcConnection
from window_managers import start_sway, stop, wait_for_socket

GET_VERSION = 7
CONFIG = """output HEADLESS-1 resolution 1280x800 position 0 0
focus_follows_mouse no
mouse_warping none
"""


def shape(node):
    """sway's own notation of a subtree, views by name: H[V[A] B]."""
    if not node["nodes"]:
        return node.get("name") or "?"
    letter = {"splith": "H", "splitv": "V", "tabbed": "T", "stacked": "S"}.get(node["layout"], "?")
    return letter + "[" + " ".join(shape(child) for child in node["nodes"]) + "]"


def find(node, predicate):
    """The first node of the subtree, floating ones too, for which predicate holds."""
    if predicate(node):
        return node
    for child in node["nodes"] + node["floating_nodes"]:
        found = find(child, predicate)
        if found:
            return found
    return None


class PrivateSway:
    """sway with its debug log in a folder of its own, removed at close
    unless kept."""

    def __init__(self, keep=False):
        self.keep = keep
        self.workdir = tempfile.mkdtemp(prefix="sway-private-")
        os.chmod(self.workdir, 0o711)
        self.runtime = os.path.join(self.workdir, "runtime")
        os.mkdir(self.runtime)
        config = os.path.join(self.workdir, "sway.config")
        with open(config, "w") as file:
            file.write(CONFIG)
        self.socket_path = os.path.join(self.runtime, "sway-ipc.sock")
        self.log = open(os.path.join(self.workdir, "sway.log"), "wb")
        self.process = start_sway(self.runtime, config, "-d", stdout=self.log)
        wait_for_socket(self.process, self.socket_path, "sway", 20)
        self.ipc = IpcConnection(self.socket_path, 10)
        self.version = json.loads(self.ipc.request(GET_VERSION))["human_readable"]

    def alive(self):
        return self.process.poll() is None

    def tree(self):
        return json.loads(self.ipc.request(GET_TREE))

    def command(self, text):
        """Sends one command message and waits for its reply: True when every
        command of it succeeded."""
        return all(result["success"] for result in json.loads(self.ipc.request(RUN_COMMAND, text.encode())))

    def open_window(self, name):
        """Opens a foot window titled `name` and returns its con_id once it is mapped."""
        self.command(f"exec foot --title={name} sleep infinity >/dev/null 2>&1")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            found = find(self.tree(), lambda node: node.get("name") == name and node.get("pid"))
            if found:
                return found["id"]
            time.sleep(0.05)
        raise RuntimeError(f"window {name} did not appear")

    def workspace_shape(self):
        workspace = find(self.tree(), lambda node: node["type"] == "workspace" and node["name"] != "__i3_scratch")
        return shape(workspace)

    def close(self):
        stop([self.process])
        self.log.close()
        if not self.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
