#!/usr/bin/python3
"""The soak's oracle against recorded sequences made by hand: an instance's
focus events, the ticks that fence them, its decisions and the commands it
sent, each row with one way of parting from the focus events."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from soak import oracle  # noqa: E402


def command(k, direction="h"):
    return f"[id={1000 + k} tiling] split {direction}"


def recorded(count, overlapped=(), changed_after=()):
    """A stream of `count` focus events on tiled windows "w<k>" of instance 1,
    each followed by its fences: the soak's tree (tick "a<k>") and brantwell's
    debug line (tick "b1.<k+1>"). A structural action of the soak lies
    between focus event k and its fences for k in `overlapped`, and just
    after them for k in `changed_after`."""
    stream = oracle.Stream(ticks={"p1": 0, "i1": 0})
    index = 1

    def at():
        nonlocal index
        index += 1
        return index - 1

    for k in range(count):
        container = {"id": 10 + k, "window": 1000 + k, "layout": "none", "name": f"w{k} title",
                     "window_rect": {"width": 400, "height": 300}}
        tree = {"id": 1, "layout": "splith", "nodes": [container]}
        stream.focus.append(oracle.focus_event(at(), container, tree))
        if k in overlapped:
            stream.ticks[f"s{k}"] = at()
            stream.ticks[f"t{k}"] = at()
            stream.structural.append((f"s{k}", f"t{k}"))
        stream.ticks[f"a{k}"] = at()
        stream.ticks[f"b1.{k + 1}"] = at()
        if k in changed_after:
            stream.ticks[f"s{k}"] = at()
            stream.ticks[f"t{k}"] = at()
            stream.structural.append((f"s{k}", f"t{k}"))
    return stream


def decisions(count):
    return [(f"w{k}", False) for k in range(count)]


ALL = [command(k) for k in range(4)]


class OracleTest(unittest.TestCase):
    def test_each_way_of_parting_is_told(self):
        cases = [
            # (what, received, the instance ended, overlapped, changed after, verdict)
            ("every command in order", ALL, False, (), (), None),
            ("one lost", ALL[:1] + ALL[2:], False, (), (), "lost"),
            ("one extra", ALL[:2] + [command(9)] + ALL[2:], False, (), (), "extra"),
            ("the last repeated", ALL + ALL[3:], False, (), (), "extra"),
            ("two swapped", [ALL[0], ALL[2], ALL[1], ALL[3]], False, (), (), "reordered"),
            ("one misdirected", ALL[:1] + [command(7)] + ALL[2:], False, (), (), "misdirected"),
            ("one in the wrong direction", ALL[:1] + [command(1, "v")] + ALL[2:], False, (), (),
             "misdirected"),
            ("an uncertain one left out", ALL[:2] + ALL[3:], False, (2,), (), None),
            ("an uncertain one sent", ALL, False, (2,), (), None),
            ("a certain one left out, the change after its fences", ALL[:2] + ALL[3:], False, (), (2,),
             "lost"),
            ("a prefix from an instance that ended", ALL[:2], True, (), (), None),
            ("a prefix from an instance still running", ALL[:2], False, (), (), "lost"),
        ]
        for what, received, ended, overlapped, changed_after, verdict in cases:
            with self.subTest(what):
                stream = recorded(4, overlapped, changed_after)
                first, expectation, result = oracle.judge(stream, 1, decisions(4), received, ended)
                self.assertEqual(first, 0)
                self.assertEqual(expectation.out_of_step, 0)
                self.assertEqual(None if result is None else result["kind"], verdict, result)

    def test_an_uncertain_command_is_optional_and_a_certain_one_mandatory(self):
        commands = oracle.judge(recorded(3, overlapped=(1,)), 1, decisions(3), [], False)[1].commands
        self.assertEqual(commands, [(command(0), True), (command(1), False), (command(2), True)])

    def test_a_close_of_the_window_between_its_event_and_its_fences_makes_it_uncertain(self):
        stream = recorded(2)
        stream.closes[11].append(stream.focus[1]["stream"] + 1)
        self.assertEqual(oracle.judge(stream, 1, decisions(2), [command(0)], False)[2], None)

    def test_tabbed_and_floating_containers_expect_no_command(self):
        window = {"id": 5, "window": 1005, "layout": "none", "name": "w0 x",
                  "window_rect": {"width": 400, "height": 300}}
        tabbed = {"id": 1, "layout": "splith", "nodes": [{"id": 2, "layout": "tabbed", "nodes": [window]}]}
        floating = {"id": 1, "layout": "splith", "nodes": []}
        for tree in (tabbed, floating):
            with self.subTest(tree=tree):
                stream = oracle.Stream(ticks={"p1": 0, "i1": 0, "a0": 2, "b1.1": 3},
                                       focus=[oracle.focus_event(1, window, tree)])
                expectation = oracle.judge(stream, 1, [("w0", tree is tabbed)], [], False)[1]
                self.assertEqual(expectation.commands, [])
                self.assertEqual(expectation.differing, 0)

    def test_the_command_names_the_window_the_way_each_window_manager_takes(self):
        wide = {"width": 500, "height": 200}
        self.assertEqual(oracle.expected_command({"id": 3, "window": 77, "window_rect": wide}),
                         "[id=77 tiling] split h")
        self.assertEqual(oracle.expected_command({"id": 3, "window": None, "shell": "xdg_shell",
                                                  "window_rect": {"width": 2, "height": 2}}),
                         "[con_id=3 tiling] split v")
        self.assertIsNone(oracle.expected_command({"id": 3, "window": None, "window_rect": wide}))


if __name__ == "__main__":
    unittest.main()
