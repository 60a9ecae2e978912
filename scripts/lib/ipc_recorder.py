#!/usr/bin/python3
"""A recording relay for the i3 IPC protocol (i3 and sway alike): it listens
on a socket of its own, opens one connection to the window manager's socket
for each connection it accepts, hands every byte through unchanged in both
directions and records each framed message, so that tests see exactly what a
client such as brantwell sent and what the window manager answered, without
reading any window manager's log.

Usage: ipc_recorder.py LISTEN_SOCKET WINDOW_MANAGER_SOCKET RECORD_FILE

It runs until it is killed. The socket appears at LISTEN_SOCKET only once it
accepts connections; RECORD_FILE may be a named pipe, which is opened before
that. Python modules start it with start().

Passing bytes on. Each direction of each connection has a thread of its own
that reads at most up to the end of the message it is in, writes what it
read to the other side at once (a message that arrives in pieces goes on in
pieces), and reads again only when that is written. So the relay holds at
most one piece (64 KiB) per direction, and a reader that falls behind holds
up the writer as without the relay, only later: the relay's socket to it
holds about as much again as the writer's own (i3 drops a client that it
cannot write to for ten seconds). When
one side ends its stream (or fails), the relay ends that direction towards
the other side (shutdown for writing) and goes on passing the other
direction until it ends too; when a side can no longer be written to, the
relay stops reading the side that writes to it, which then finds the
connection closed. Bytes that do not form i3 IPC messages are passed on all
the same.

Record format: one JSON object per line, ASCII, each written and flushed as
it happens. Every object has
  "order"       1, 2, 3, ...: the order of the records across all connections
  "connection"  1, 2, 3, ...: the accepted connection, in the order accepted
  "kind"        what happened, one of:
    "open"      a client connected; "pid" is its process id (SO_PEERCRED),
                null when the system does not tell
    "refused"   the window manager's socket could not be reached; "error"
                says why; the client's connection is closed
    "message"   one whole message: "from" is "client" or "window manager",
                "type" its message type as a number (events have the high bit
                set: 2147483651 for a window event), "payload" its payload
                bytes in lower-case hex, exactly as sent, UTF-8 or not
    "unframed"  bytes from "from" that are no whole message, in "bytes"
                (hex): everything after a header without the "i3-ipc" magic,
                or the start of a message cut short by the end of the stream
    "end"       the stream from "from" ended: "error" is null when that side
                closed it, else what failed (reading it, or passing its bytes
                on to the other side)
A message from a client is recorded before its last byte is passed on, so
its "order" comes before that of any reply or event it causes. A reader
takes only whole lines: the last one may still be being written.
"""

import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

from i3_ipc import HEADER, MAGIC

CLIENT, WINDOW_MANAGER = "client", "window manager"
PIECE = 1 << 16
# i3's own backlog, so that a client meets the limit that it meets without
# the relay.
BACKLOG = 5
START_SECONDS = 10.0


class Record:
    """The record file: numbers each record and writes it whole."""

    def __init__(self, file):
        self.file = file
        self.lock = threading.Lock()
        self.order = 0

    def write(self, connection, kind, **fields):
        with self.lock:
            self.order += 1
            entry = {"order": self.order, "connection": connection, "kind": kind, **fields}
            self.file.write(json.dumps(entry, separators=(",", ":")) + "\n")
            self.file.flush()


class Framing:
    """Follows the messages of one direction: says how far the next read may
    go and which messages the bytes read complete."""

    def __init__(self):
        self.pending = bytearray()
        self.framed = True

    def wanted(self):
        """How many bytes the next read may take without passing the end of
        the current message."""
        if not self.framed:
            return PIECE
        if len(self.pending) < HEADER.size:
            return HEADER.size - len(self.pending)
        length = HEADER.unpack_from(self.pending)[1]
        return min(PIECE, HEADER.size + length - len(self.pending))

    def feed(self, data):
        """(kind, fields) for each record that `data`, read as wanted()
        allowed, completes."""
        if not self.framed:
            return [("unframed", {"bytes": data.hex()})]
        self.pending += data
        if len(self.pending) < HEADER.size:
            return []
        magic, length, message_type = HEADER.unpack_from(self.pending)
        if magic != MAGIC:
            self.framed = False
            return [("unframed", {"bytes": self.take().hex()})]
        if len(self.pending) < HEADER.size + length:
            return []
        return [("message", {"type": message_type, "payload": self.take()[HEADER.size:].hex()})]

    def finish(self):
        """The record of a message cut short by the end of the stream, if any."""
        return [("unframed", {"bytes": self.take().hex()})] if self.pending else []

    def take(self):
        data, self.pending = bytes(self.pending), bytearray()
        return data


def shut(sock, how):
    try:
        sock.shutdown(how)
    except OSError:  # the peer is gone already
        pass


class Relay:
    """Accepts clients on `listen_path` and relays each to `upstream_path`."""

    def __init__(self, listen_path, upstream_path, record):
        self.upstream_path = upstream_path
        self.record = record
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Bound under another name first: the socket appears only once it listens.
        temporary = listen_path + ".new"
        if os.path.exists(temporary):
            os.unlink(temporary)
        self.listener.bind(temporary)
        self.listener.listen(BACKLOG)
        os.rename(temporary, listen_path)

    def serve_forever(self):
        number = 0
        while True:
            client, _ = self.listener.accept()
            number += 1
            threading.Thread(target=self.serve, args=(number, client), daemon=True).start()

    def serve(self, number, client):
        self.record.write(number, "open", pid=peer_pid(client))
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            upstream.connect(self.upstream_path)
        except OSError as error:
            self.record.write(number, "refused", error=f"connecting to {self.upstream_path}: {error.strerror}")
            upstream.close()
            client.close()
            return
        answers = threading.Thread(target=self.pump, args=(number, upstream, client, WINDOW_MANAGER), daemon=True)
        answers.start()
        self.pump(number, client, upstream, CLIENT)
        answers.join()
        client.close()
        upstream.close()

    def pump(self, number, source, sink, side):
        """Passes the bytes from `source` (the side `side`) to `sink` until
        `source` ends or `sink` can no longer be written to."""
        framing = Framing()
        error = None
        while True:
            try:
                data = source.recv(framing.wanted())
            except OSError as failure:
                error = f"reading: {failure.strerror}"
                break
            if not data:
                break
            for kind, fields in framing.feed(data):
                self.record.write(number, kind, **{"from": side}, **fields)
            try:
                sink.sendall(data)
            except OSError as failure:
                error = f"passing bytes on: {failure.strerror}"
                # `source` then finds the connection closed, as it would
                # without the relay.
                shut(source, socket.SHUT_RD)
                break
        for kind, fields in framing.finish():
            self.record.write(number, kind, **{"from": side}, **fields)
        self.record.write(number, "end", **{"from": side}, error=error)
        shut(sink, socket.SHUT_WR)


def peer_pid(sock):
    try:
        credentials = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    except OSError:
        return None
    return struct.unpack("3i", credentials)[0]


def start(listen_path, upstream_path, record_path, log):
    """Runs the relay as a process of its own, its output into the file
    object `log`, and waits until it listens; gives the process."""
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), listen_path, upstream_path, record_path],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    deadline = time.monotonic() + START_SECONDS
    while not os.path.exists(listen_path):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            process.wait()
            raise RuntimeError(f"the IPC recorder did not start listening at {listen_path}")
        time.sleep(0.01)
    return process


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: ipc_recorder.py LISTEN_SOCKET WINDOW_MANAGER_SOCKET RECORD_FILE")
    listen_path, upstream_path, record_path = sys.argv[1:]
    with open(record_path, "w", encoding="ascii") as file:
        Relay(listen_path, upstream_path, Record(file)).serve_forever()


if __name__ == "__main__":
    main()
