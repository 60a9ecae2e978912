"""The i3 IPC protocol's framing, which sway speaks too: each message is the
magic "i3-ipc", the payload's length and the message's type (both 32-bit,
the machine's byte order, little-endian here) and the payload."""

import struct

MAGIC = b"i3-ipc"
HEADER = struct.Struct("<6sII")
RUN_COMMAND, SUBSCRIBE, GET_TREE, SEND_TICK = 0, 2, 4, 10
WINDOW_EVENT, TICK_EVENT = 0x80000003, 0x80000007


def frame(message_type, payload=b""):
    """One framed message."""
    return HEADER.pack(MAGIC, len(payload), message_type) + payload
