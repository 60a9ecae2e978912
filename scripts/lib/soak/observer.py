#!/usr/bin/python3
"""A stand-in for brantwell that sends no command: the control arm of a soak
A/B (scripts/soak --brantwell scripts/lib/soak/observer.py). Like brantwell it
opens three connections to the socket in SWAYSOCK or I3SOCK, subscribes to
window events on one, fetches the tree on another for every focus event and
writes brantwell's debug line for it, so that the soak drives the window
manager the same way; it never sends RUN_COMMAND. It exits 0 when the event
stream ends."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from i3_ipc import GET_TREE, SUBSCRIBE, IpcConnection  # noqa: E402  (scripts/lib)


def main():
    path = os.environ.get("SWAYSOCK") or os.environ["I3SOCK"]
    events = IpcConnection(path)
    trees = IpcConnection(path)
    idle = IpcConnection(path)  # brantwell's command connection, never used here
    events.request(SUBSCRIBE, b'["window"]')
    try:
        while True:
            _, payload = events.read()
            # Titles need not be UTF-8 (X windows); only the soak's token is read.
            event = json.loads(payload.decode("utf-8", errors="replace"))
            if event.get("change") != "focus":
                continue
            trees.request(GET_TREE)
            name = event["container"].get("name")
            shown = "None" if name is None else 'Some("' + name + '")'
            sys.stderr.write(f"DEBUG [brantwell] name={shown}, tabbed_parent=false\n")
            sys.stderr.flush()
    except EOFError:
        idle.close()
        return 0


if __name__ == "__main__":
    sys.exit(main())
