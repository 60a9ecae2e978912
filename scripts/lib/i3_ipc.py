"""The i3 IPC protocol's framing, which sway speaks too: each message is the
magic "i3-ipc", the payload's length and the message's type (both 32-bit,
the machine's byte order, little-endian here) and the payload; and a
blocking client of the window manager's socket."""

import socket
import struct

MAGIC = b"i3-ipc"
HEADER = struct.Struct("<6sII")
RUN_COMMAND, SUBSCRIBE, GET_TREE, SEND_TICK = 0, 2, 4, 10
WINDOW_EVENT, TICK_EVENT = 0x80000003, 0x80000007


def frame(message_type, payload=b""):
    """One framed message."""
    return HEADER.pack(MAGIC, len(payload), message_type) + payload


class NoAnswer(ConnectionError):
    """The window manager did not answer within the connection's time limit."""


class NotIpc(Exception):
    """The window manager sent a message without the i3-ipc magic."""


class IpcConnection:
    """One framed connection to the window manager's socket, used by one
    thread: raw payload bytes in and out, `send` without waiting for the
    reply (to send faster than the window manager answers), `request` with
    it, and ticks. With `timeout` (seconds), a read that waits longer raises
    NoAnswer; a closed connection raises EOFError."""

    def __init__(self, path, timeout=None):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise
        self.sock.settimeout(timeout)
        self.timeout = timeout
        self.buffer = b""

    def send(self, message_type, payload=b""):
        self.sock.sendall(frame(message_type, payload))

    def _take(self, count):
        while len(self.buffer) < count:
            try:
                chunk = self.sock.recv(1 << 16)
            except socket.timeout:
                raise NoAnswer(f"the window manager did not answer for {self.timeout:.0f} s "
                               "(crashed and hanging?)") from None
            if not chunk:
                raise EOFError("the window manager closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def read(self):
        """The next message: (type, payload)."""
        magic, length, message_type = HEADER.unpack(self._take(HEADER.size))
        if magic != MAGIC:
            raise NotIpc("a message from the window manager without the i3-ipc magic")
        return message_type, self._take(length)

    def request(self, message_type, payload=b""):
        """Sends a message and returns the payload of the next one, its reply."""
        self.send(message_type, payload)
        return self.read()[1]

    def tick(self, payload):
        """Has the window manager send the tick event `payload` (text) to its
        tick subscribers, after every event of the requests before it."""
        self.request(SEND_TICK, payload.encode())

    def close(self):
        self.sock.close()
