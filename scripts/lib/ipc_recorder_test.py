#!/usr/bin/python3
"""The recording relay between a client and a stand-in window manager: the
bytes each side gets, and the record."""

import json
import os
import socket
import tempfile
import threading
import time
import unittest

import ipc_recorder
from i3_ipc import RUN_COMMAND, GET_TREE, WINDOW_EVENT, frame

BOUND = 10.0


def read_all(sock):
    """Everything `sock` gets until the other side ends its stream."""
    data = b""
    while chunk := sock.recv(1 << 16):
        data += chunk
    return data


def written_until_full(sock, message):
    """How many bytes `sock` takes, `message` after `message`, before a
    write would block for a while."""
    sock.setblocking(False)
    written = 0
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline:
        try:
            written += sock.send(message)
        except BlockingIOError:
            time.sleep(0.2)
            try:
                written += sock.send(message)
            except BlockingIOError:
                return written
    raise AssertionError("the socket took every byte written to it")


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        path = self.directory.name
        self.window_manager_path = os.path.join(path, "wm.sock")
        self.window_manager = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.window_manager.bind(self.window_manager_path)
        self.window_manager.listen()
        self.window_manager.settimeout(BOUND)
        self.relay_path = os.path.join(path, "relay.sock")
        self.record_path = os.path.join(path, "record")
        self.log = open(os.path.join(path, "relay.log"), "wb")
        self.relay = ipc_recorder.start(self.relay_path, self.window_manager_path, self.record_path, self.log)

    def tearDown(self):
        self.relay.kill()
        self.relay.wait()
        self.log.close()
        self.window_manager.close()
        self.directory.cleanup()

    def connect(self):
        """A client connected through the relay and the window manager's end
        of the relay's connection."""
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(BOUND)
        client.connect(self.relay_path)
        upstream, _ = self.window_manager.accept()
        upstream.settimeout(BOUND)
        self.addCleanup(client.close)
        self.addCleanup(upstream.close)
        return client, upstream

    def records(self, until_ends=2):
        """The whole records once `until_ends` streams have ended."""
        deadline = time.monotonic() + BOUND
        while True:
            with open(self.record_path, "rb") as file:
                records = [json.loads(line) for line in file if line.endswith(b"\n")]
            if sum(record["kind"] == "end" for record in records) >= until_ends or time.monotonic() > deadline:
                return records

    def test_passes_every_byte_and_records_each_message_in_order(self):
        client, upstream = self.connect()
        # Two messages in one write, a third byte by byte; a payload that is
        # not UTF-8 and a reply with an event between request and reply.
        requests = frame(RUN_COMMAND, b"[con_id=7] split h") + frame(GET_TREE)
        odd = frame(RUN_COMMAND, b"caf\xe9 \xff")
        client.sendall(requests)
        for byte in odd:
            client.sendall(bytes([byte]))
        sent = requests + odd
        received = b""
        while len(received) < len(sent):
            received += upstream.recv(1 << 16)
        self.assertEqual(received, sent)
        answers = frame(RUN_COMMAND, b'[{"success":true}]') + frame(WINDOW_EVENT, b'{"change":"focus"}') + \
            frame(GET_TREE, b'{"name":"\xc3"}') + frame(RUN_COMMAND, b"")
        upstream.sendall(answers)
        upstream.close()
        client.shutdown(socket.SHUT_WR)
        self.assertEqual(read_all(client), answers)

        records = self.records()
        self.assertEqual([record["order"] for record in records], list(range(1, len(records) + 1)))
        self.assertEqual(records[0], {"order": 1, "connection": 1, "kind": "open", "pid": os.getpid()})
        messages = [(record["from"], record["type"], bytes.fromhex(record["payload"]))
                    for record in records if record["kind"] == "message"]
        self.assertEqual([message for message in messages if message[0] == "client"], [
            ("client", RUN_COMMAND, b"[con_id=7] split h"), ("client", GET_TREE, b""),
            ("client", RUN_COMMAND, b"caf\xe9 \xff")])
        self.assertEqual([message for message in messages if message[0] == "window manager"], [
            ("window manager", RUN_COMMAND, b'[{"success":true}]'),
            ("window manager", WINDOW_EVENT, b'{"change":"focus"}'),
            ("window manager", GET_TREE, b'{"name":"\xc3"}'), ("window manager", RUN_COMMAND, b"")])
        self.assertFalse([record for record in records if record["kind"] == "unframed"])
        self.assertEqual(sorted((record["from"], record["error"]) for record in records if record["kind"] == "end"),
                         [("client", None), ("window manager", None)])

    def test_a_request_comes_before_its_reply_in_the_record(self):
        client, upstream = self.connect()
        request = frame(RUN_COMMAND, b"nop")
        client.sendall(request)
        received = b""
        while len(received) < len(request):  # the window manager answers only a whole message
            received += upstream.recv(1 << 16)
        upstream.sendall(frame(RUN_COMMAND, b"[]"))
        client.recv(1 << 16)
        client.close()
        upstream.close()
        kinds = [(record["kind"], record.get("from")) for record in self.records()]
        self.assertLess(kinds.index(("message", "client")), kinds.index(("message", "window manager")))

    def test_the_end_of_one_direction_is_passed_on_and_the_other_goes_on(self):
        # The client ends its stream after its request and still reads the
        # answer; the window manager answers once it has seen that end.
        client, upstream = self.connect()
        client.sendall(frame(RUN_COMMAND, b"exit"))
        client.shutdown(socket.SHUT_WR)
        self.assertEqual(read_all(upstream), frame(RUN_COMMAND, b"exit"))
        large = frame(GET_TREE, bytes(range(256)) * 4096)  # larger than any piece the relay reads
        received = []
        reader = threading.Thread(target=lambda: received.append(read_all(client)))
        reader.start()
        upstream.sendall(large)
        upstream.close()
        reader.join(BOUND)
        self.assertEqual(received, [large])

    def test_a_client_that_goes_away_ends_the_window_managers_connection(self):
        client, upstream = self.connect()
        client.sendall(frame(RUN_COMMAND, b"focus left"))
        client.close()
        self.assertEqual(read_all(upstream), frame(RUN_COMMAND, b"focus left"))

    def test_bytes_that_are_no_message_are_passed_on_and_recorded_as_such(self):
        cases = {
            "no magic": (b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
            "cut short": (frame(RUN_COMMAND, b"split h")[:-3], frame(RUN_COMMAND, b"split h")[:-3]),
            "a message, then no magic": (frame(RUN_COMMAND, b"nop") + b"x" * 20, b"x" * 20),
        }
        for name, (sent, unframed) in cases.items():
            with self.subTest(name):
                client, upstream = self.connect()
                client.sendall(sent)
                client.shutdown(socket.SHUT_WR)
                self.assertEqual(read_all(upstream), sent)
                upstream.close()
                read_all(client)
                records = self.records(until_ends=2 * (list(cases).index(name) + 1))
                connection = records[-1]["connection"]
                self.assertEqual(b"".join(bytes.fromhex(record["bytes"]) for record in records
                                          if record["connection"] == connection and record["kind"] == "unframed"),
                                 unframed)

    def test_a_client_that_does_not_read_holds_up_the_window_manager(self):
        # i3 drops a client it cannot write to for ten seconds: behind the
        # relay it must meet a client that does not read, after about as much
        # again as the socket to the client holds.
        event = frame(WINDOW_EVENT, b"{}")
        direct, _ = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(direct.close)
        self.addCleanup(_.close)
        client, upstream = self.connect()
        self.assertLess(written_until_full(upstream, event), 2.5 * written_until_full(direct, event))
        self.assertEqual(client.recv(len(event)), event)

    def test_an_unreachable_window_manager_closes_the_client(self):
        os.unlink(self.window_manager_path)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(BOUND)
        client.connect(self.relay_path)
        self.addCleanup(client.close)
        self.assertEqual(read_all(client), b"")
        self.assertEqual([record["kind"] for record in self.records(until_ends=0)], ["open", "refused"])


if __name__ == "__main__":
    unittest.main()
