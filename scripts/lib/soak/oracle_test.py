#!/usr/bin/python3
"""The soak's oracle against records made by hand: the decision on a focus
event and the tree fetched for it, an instance's decisions against the
commands it sent, and the spot check, each a table of cases."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from soak import oracle  # noqa: E402

WIDE = {"width": 500, "height": 200}
TALL = {"width": 200, "height": 500}
SQUARE = {"width": 300, "height": 300}


def window(con_id=5, rect=WIDE, **fields):
    """An i3 window container as a tree or an event has it."""
    node = {"id": con_id, "window": 1000 + con_id, "type": "con", "layout": "none", "name": f"w{con_id} x",
            "window_rect": rect, "fullscreen_mode": 0, "focused": False, "nodes": [], "floating_nodes": []}
    node.update(fields)
    return node


def tree(*children, layout="splith", floating=()):
    """A tree whose workspace (id 2) holds `children`, and `floating` in
    floating containers."""
    workspace = {"id": 2, "type": "workspace", "layout": layout, "focused": False, "nodes": list(children),
                 "floating_nodes": [{"id": 100 + node["id"], "type": "floating_con", "layout": "splith",
                                     "focused": False, "nodes": [node], "floating_nodes": []}
                                    for node in floating]}
    return {"id": 1, "type": "root", "layout": "splith", "focused": False, "nodes": [workspace],
            "floating_nodes": []}


def command(k, direction="h"):
    """The split for the focus on window k of `seen`."""
    return f"[id={1010 + k} tiling] split {direction}"


def seen(count, directions="h"):
    """The decisions on `count` focus events on tiled windows "w<10 + k>",
    each with its tree, where the window is wide or tall as `directions`
    says in turn."""
    return [oracle.decide(window(10 + k), tree(window(10 + k, WIDE if directions[k % len(directions)] == "h"
                                                      else TALL)))
            for k in range(count)]


def decisions(count):
    return [(f"w{10 + k}", "false") for k in range(count)]


ALL = [command(k) for k in range(4)]


class DecisionTest(unittest.TestCase):
    def test_the_decision_follows_the_fetched_tree(self):
        sway_window = {"id": 5, "window": None, "shell": "xdg_shell", "name": "w5 x", "window_rect": WIDE}
        cases = [
            # (what, the event's container, the fetched tree, logged, command, reason)
            ("wide in the tree", window(rect=WIDE), tree(window(rect=WIDE)), "false", "[id=1005 tiling] split h",
             None),
            ("tall in the tree", window(rect=TALL), tree(window(rect=TALL)), "false", "[id=1005 tiling] split v",
             None),
            ("square is not wider than tall", window(rect=SQUARE), tree(window(rect=SQUARE)), "false",
             "[id=1005 tiling] split v", None),
            ("the event's shape is stale: wide in the event, tall in the tree", window(rect=WIDE),
             tree(window(rect=TALL)), "false", "[id=1005 tiling] split v", None),
            ("the event's shape is stale: tall in the event, wide in the tree", window(rect=TALL),
             tree(window(rect=WIDE)), "false", "[id=1005 tiling] split h", None),
            ("sway: by container id", sway_window, tree(dict(window(), window=None, shell="xdg_shell")), "false",
             "[con_id=5 tiling] split h", None),
            ("i3: a container without a window", window(window=None), tree(window(window=None)), "false", None,
             oracle.NO_WINDOW),
            ("fullscreen on its output in the tree", window(), tree(window(fullscreen_mode=1)), "false", None,
             oracle.FULLSCREEN),
            ("globally fullscreen in the tree", window(), tree(window(fullscreen_mode=2)), "false", None,
             oracle.FULLSCREEN),
            ("a fullscreen mode of a newer window manager", window(), tree(window(fullscreen_mode=3)), "false",
             None, oracle.FULLSCREEN),
            ("fullscreen in the event only", window(fullscreen_mode=1), tree(window()), "false",
             "[id=1005 tiling] split h", None),
            ("a tabbed parent", window(), tree(window(), layout="tabbed"), "true", None, oracle.TABBED),
            ("a stacked parent", window(), tree(window(), layout="stacked"), "true", None, oracle.TABBED),
            ("a tabbed parent of a fullscreen window", window(), tree(window(fullscreen_mode=1), layout="tabbed"),
             "true", None, oracle.TABBED),
            ("a parent of unknown layout", window(), tree(window(), layout="spiral"), "unknown", None,
             oracle.UNKNOWN_LAYOUT),
            ("an unknown layout above a fullscreen window", window(),
             tree(window(fullscreen_mode=2), layout="spiral"), "unknown", None, oracle.UNKNOWN_LAYOUT),
            ("a dockarea parent", window(), tree(window(), layout="dockarea"), "false", "[id=1005 tiling] split h",
             None),
            ("floating in the tree", window(), tree(floating=[window()]), "false", None, oracle.NOT_TILED),
            ("gone from the tree", window(), tree(window(6)), "false", None, oracle.NOT_TILED),
            ("the tabbed parent is the grandparent's", window(),
             tree({"id": 3, "layout": "splitv", "focused": False, "nodes": [window()], "floating_nodes": []},
                  layout="tabbed"),
             "false", "[id=1005 tiling] split h", None),
        ]
        for what, container, fetched, logged, wanted, reason in cases:
            with self.subTest(what):
                decision = oracle.decide(container, fetched)
                self.assertEqual((decision["logged"], decision["command"], decision["reason"]),
                                 (logged, wanted, reason))

    def test_a_stale_event_shape_is_counted(self):
        self.assertTrue(oracle.decide(window(rect=WIDE), tree(window(rect=TALL)))["event_shape_differs"])
        self.assertFalse(oracle.decide(window(rect=WIDE), tree(window(rect=WIDE)))["event_shape_differs"])


class JudgeTest(unittest.TestCase):
    def test_each_way_of_parting_is_told(self):
        cases = [
            # (what, received, logged lines, the instance ended, verdict)
            ("every command in order", ALL, 4, False, None),
            ("one lost", ALL[:1] + ALL[2:], 4, False, "lost"),
            ("one extra", ALL[:2] + [command(9)] + ALL[2:], 4, False, "extra"),
            ("the last repeated", ALL + ALL[3:], 4, False, "extra"),
            ("two swapped", [ALL[0], ALL[2], ALL[1], ALL[3]], 4, False, "reordered"),
            ("one misdirected", ALL[:1] + [command(7)] + ALL[2:], 4, False, "misdirected"),
            ("one in the wrong direction", ALL[:1] + [command(1, "v")] + ALL[2:], 4, False, "misdirected"),
            ("a prefix from an instance that ended", ALL[:2], 4, True, None),
            ("a prefix from an instance still running", ALL[:2], 4, False, "lost"),
            ("a tree fetched without its line: its command left out", ALL[:3], 3, False, None),
            ("a tree fetched without its line: its command sent", ALL, 3, False, None),
        ]
        for what, received, lines, ended, verdict in cases:
            with self.subTest(what):
                stream = oracle.Stream(ticks={"p1": 0, "i1": 0},
                                       focus=[oracle.focus_event(1 + k, window(10 + k)) for k in range(4)])
                first, expectation, result = oracle.judge(stream, 1, seen(4), decisions(lines), received, ended)
                self.assertEqual(first, 0)
                self.assertEqual(expectation.out_of_step, 0)
                self.assertEqual(expectation.differing, 0)
                self.assertEqual(None if result is None else result["kind"], verdict, result)

    def test_the_direction_is_the_fetched_trees(self):
        expectation = oracle.expected(seen(3, directions="hv"), decisions(3))
        self.assertEqual(expectation.commands, [(command(0), True), (command(1, "v"), True), (command(2), True)])

    def test_a_logged_tabbed_parent_that_the_tree_does_not_give_is_counted(self):
        tabbed = [oracle.decide(window(10), tree(window(10), layout="tabbed")),
                  oracle.decide(window(11), tree(window(11), layout="spiral"))]
        cases = [
            ([("w10", "true"), ("w11", "unknown")], 0),
            ([("w10", "false"), ("w11", "unknown")], 1),
            ([("w10", "true"), ("w11", "true")], 1),
        ]
        for logged, differing in cases:
            with self.subTest(logged=logged):
                expectation = oracle.expected(tabbed, logged)
                self.assertEqual(expectation.commands, [])
                self.assertEqual(expectation.differing, differing)
                self.assertEqual(expectation.reasons, {oracle.TABBED: 1, oracle.UNKNOWN_LAYOUT: 1})

    def test_decisions_of_other_windows_are_out_of_step(self):
        self.assertEqual(oracle.expected(seen(2), [("w11", "false"), ("w10", "false")]).out_of_step, 2)
        self.assertEqual(oracle.expected(seen(1), decisions(2)).out_of_step, 1)


class SpotCheckTest(unittest.TestCase):
    def test_the_parent_must_have_the_layout_of_the_decision(self):
        focused = window(focused=True)
        cases = [
            # (what, the decision's tree, the tree at the check, verdict)
            ("split h made the parent splith", tree(window()), tree(focused, layout="splith"), "held"),
            ("split h and the parent splitv", tree(window()), tree(focused, layout="splitv"), "failed"),
            ("split v from the tree's tall shape, the parent splitv", tree(window(rect=TALL)),
             tree(dict(focused, window_rect=TALL), layout="splitv"), "held"),
            ("tabbed and still tabbed", tree(window(), layout="tabbed"), tree(focused, layout="tabbed"), "held"),
            ("tabbed then, stacked now", tree(window(), layout="tabbed"), tree(focused, layout="stacked"),
             "held"),
            ("tabbed then, split now", tree(window(), layout="tabbed"), tree(focused, layout="splith"), "failed"),
            ("fullscreen then: no command, nothing to check", tree(window(fullscreen_mode=1)),
             tree(focused, layout="splitv"), f"skipped (no command: {oracle.FULLSCREEN})"),
            ("an unknown layout then: nothing to check", tree(window(), layout="spiral"),
             tree(focused, layout="splitv"), f"skipped (no command: {oracle.UNKNOWN_LAYOUT})"),
            ("fullscreen now", tree(window()), tree(dict(focused, fullscreen_mode=1), layout="splitv"),
             "skipped (floating or fullscreen)"),
            ("floating now", tree(window()), tree(floating=[focused]), "skipped (floating or fullscreen)"),
            ("floating now, in a split container of a floating container", tree(window()),
             tree(floating=[{"id": 3, "type": "con", "layout": "splitv", "focused": False,
                             "nodes": [window(6), focused], "floating_nodes": []}]),
             "skipped (floating or fullscreen)"),
            ("the focus on another window", tree(window()), tree(window(), window(6, focused=True)),
             "skipped (focus not on the last focused window)"),
        ]
        for what, fetched, at_check, verdict in cases:
            with self.subTest(what):
                decision = oracle.decide(window(), fetched)
                self.assertEqual(oracle.spot_check(at_check, decision)[0], verdict)


if __name__ == "__main__":
    unittest.main()
