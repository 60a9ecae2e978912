"""The soak's oracle: which commands brantwell must send for the focus events
it read, each decided on the tree brantwell itself fetched for that event,
whether what it sent is that, or how it parts from it (lost, extra,
reordered or misdirected), and what a spot check of the desktop must find.
It works on plain records only: the focus events the soak saw, brantwell's
own focus events each with the tree fetched for it (from the recorder's
record of brantwell's connections), and each instance's decisions and
received commands. doc/soak.md gives the reasoning."""

import bisect
import collections
import re

BRANTWELL_COMMAND = re.compile(r"^\[(?:con_id|id)=(\d+) tiling\] split ([hv])$")
UNTARGETED_COMMAND = re.compile(r"^split ([hv])$")
# The soak's windows have titles that start with a token of their own.
TOKEN = re.compile(r"^(w\d+) ")
# The parent layouts brantwell knows; under any other it sends nothing.
KNOWN_LAYOUTS = {"splith", "splitv", "stacked", "tabbed", "dockarea", "output", "none"}

# Why a decision sends no command, as the report counts them.
NOT_TILED, TABBED, UNKNOWN_LAYOUT, FULLSCREEN, NO_WINDOW = (
    "not in the tiling tree", "tabbed or stacked parent", "parent of unknown layout", "fullscreen",
    "no window to name")

# What one instance's decisions come to: `commands` holds (command,
# mandatory) in order; `reasons` counts the decisions without a command by
# why; the rest are counts for the report.
Expectation = collections.namedtuple("Expectation", "commands decided reasons shape_differs out_of_step differing")


def find_tiled(tree, target):
    """The first container with id `target` in the tiling tree and its
    parent, searched like brantwell: depth first in list order, floating
    nodes left out; (None, None) when there is none."""
    stack = [(tree, None)]
    while stack:
        node, parent = stack.pop()
        if node["id"] == target:
            return node, parent
        stack.extend((child, node) for child in reversed(node["nodes"]))
    return None, None


def aimed(container, split):
    """`split` aimed at the event's `container` the way each window manager
    takes it: by container id on sway (whose windows name their shell), by X
    window id on i3; None for a container of i3's without a window."""
    if container.get("shell") is not None:
        return f"[con_id={container['id']} tiling] {split}"
    if container.get("window") is not None:
        return f"[id={container['window']} tiling] {split}"
    return None


def decide(container, tree):
    """What brantwell must log and send for the focus on the event's
    `container`, given `tree`, the tree it fetched for that event: a dict with
    "id" and "token" of the container, "logged" (its debug line's
    tabbed_parent: "true", "false" or "unknown"), "command" (or None) with
    its "direction", "reason" when there is no command, "parent" (id and
    layout) as the tree has them, and "event_shape_differs" when the event's
    own window_rect gives the other direction. The shape and the fullscreen state are the
    tree's, never the event's: sway's event carries the shape from before a
    neighbour closed or moved away."""
    name = container.get("name")
    token = TOKEN.match(name) if name else None
    decision = {"id": container["id"], "token": token.group(1) if token else None, "logged": "false",
                "command": None, "direction": None, "reason": None, "parent": None,
                "event_shape_differs": False}
    node, parent = find_tiled(tree, container["id"])
    if node is None:
        decision["reason"] = NOT_TILED
        return decision
    layout = parent["layout"] if parent is not None else "none"
    decision["parent"] = (parent["id"], layout) if parent is not None else None
    if layout in ("tabbed", "stacked"):
        decision.update(logged="true", reason=TABBED)
    elif layout not in KNOWN_LAYOUTS:
        decision.update(logged="unknown", reason=UNKNOWN_LAYOUT)
    elif node.get("fullscreen_mode", 0) != 0:
        decision["reason"] = FULLSCREEN
    else:
        direction = orientation(node["window_rect"])
        command = aimed(container, "split " + direction)
        decision.update(direction=direction, command=command, reason=None if command else NO_WINDOW,
                        event_shape_differs=direction != orientation(container["window_rect"]))
    return decision


def orientation(rect):
    """The split along the longer side of `rect`: "h" when it is strictly
    wider than tall."""
    return "h" if rect["width"] > rect["height"] else "v"


def walk(node, parent=None):
    """Every node of `node`'s tree, floating ones too, with its parent."""
    yield node, parent
    for child in node["nodes"] + node["floating_nodes"]:
        yield from walk(child, node)


def spot_check(tree, decision):
    """What a spot check finds in `tree`, fetched at a quiet point after
    brantwell's `decision` (decide's result) on the last focus event: "held"
    when the focused window's parent has the layout the decision gives (the
    split's orientation, or tabbed or stacked when the parent was one), else
    "failed", or why the check says nothing; with the detail for a report."""
    node, parent = next(((node, parent) for node, parent in walk(tree) if node["focused"]), (None, None))
    if node is None or node["id"] != decision["id"] or not (node.get("window") or node.get("shell")):
        return "skipped (focus not on the last focused window)", None
    # A floating window may sit deep in a floating container: two windows
    # floated together, or a floating window split, are a split container
    # there.
    if find_tiled(tree, node["id"])[0] is None or node.get("fullscreen_mode"):
        return "skipped (floating or fullscreen)", None
    if decision["reason"] not in (None, TABBED):
        return f"skipped (no command: {decision['reason']})", None
    wanted = ("tabbed", "stacked") if decision["reason"] == TABBED else ("split" + decision["direction"],)
    if parent["layout"] in wanted:
        return "held", None
    return "failed", (f"con {node['id']} ({decision['command'] or decision['reason']}, parent then "
                      f"{decision['parent']}): parent {parent['id']} has layout {parent['layout']}")


def focus_event(index, container):
    """The soak's record of a focus event at stream position `index` on
    `container`."""
    name = container.get("name")
    token = TOKEN.match(name) if name else None
    return {"stream": index, "id": container["id"], "token": token.group(1) if token else None, "name": name}


class Stream:
    """What the soak recorded of the window manager's event stream: `ticks`
    maps a tick's payload to its stream index, `focus` holds one focus_event
    per focus event, `changes` the stream indexes of structural window
    events; `structural` holds the (tick before, tick after) of each of the
    soak's own structural actions. The soak's event reader keeps all but
    `structural`."""

    def __init__(self, ticks=None, focus=None, changes=None, structural=None):
        self.ticks = {} if ticks is None else ticks
        self.focus = [] if focus is None else focus
        self.changes = [] if changes is None else changes
        self.structural = [] if structural is None else structural


def change_intervals(stream):
    """Stream intervals within which a container may have changed parents,
    sorted by start, with the running maximum of their ends."""
    ticks = stream.ticks
    intervals = [(ticks.get(before, -1), ticks.get(after, float("inf"))) for before, after in stream.structural]
    intervals += [(index, index) for index in stream.changes]
    intervals.sort()
    starts, reach, highest = [], [], -1
    for lo, hi in intervals:
        highest = max(highest, hi)
        starts.append(lo)
        reach.append(highest)
    return starts, reach


def first_event(stream, number):
    """The index of the first focus event instance `number` can have seen:
    the first after its start (tick "p<number>"); None while that is not
    known yet."""
    fence = stream.ticks.get(f"p{number}")
    if fence is None:
        return None
    return bisect.bisect_right([event["stream"] for event in stream.focus], fence)


def map_decisions(stream, number, decisions, first):
    """The focus event of an instance's first debug line: the first one from
    `first` on, and before its subscription (tick "i<number>"), whose window
    tokens agree with the lines."""
    ticks, focus = stream.ticks, stream.focus
    subscribed = ticks.get(f"i{number}", float("inf"))
    latest = first
    while latest < len(focus) and focus[latest]["stream"] < subscribed:
        latest += 1
    tokens = [token for token, _ in decisions[:30]]
    for start in range(first, latest + 1):
        if [event["token"] for event in focus[start:start + len(tokens)]] == tokens:
            return start
    return first


def expected(seen, decisions):
    """The Expectation for an instance that logged the (token, tabbed_parent)
    `decisions` and read the focus events decided in `seen` (decide's
    results, in order, one per tree it fetched). Each logged decision
    expects its command; a tree fetched without a decision line after it
    (the instance ended, or the window manager exited, before it logged)
    may have its command or not."""
    commands, reasons, shape_differs, out_of_step, differing = [], collections.Counter(), 0, 0, 0
    for line, decision in enumerate(seen):
        logged = line < len(decisions)
        if logged:
            token, tabbed = decisions[line]
            out_of_step += token != decision["token"]
            differing += tabbed != decision["logged"]
            if decision["reason"]:
                reasons[decision["reason"]] += 1
            shape_differs += decision["event_shape_differs"]
        if decision["command"]:
            commands.append((decision["command"], logged))
    out_of_step += max(0, len(decisions) - len(seen))
    return Expectation(commands, min(len(seen), len(decisions)), reasons, shape_differs, out_of_step, differing)


def align(expected_commands, received, may_stop_early):
    """None when `received` is `expected_commands` with only optional commands
    left out (or, for an instance that ended, a prefix of that); else a dict
    with the "kind" of the first difference and its "detail"."""

    def same(command, wanted):
        untargeted = UNTARGETED_COMMAND.match(command)
        return wanted[-1] == untargeted.group(1) if untargeted else command == wanted

    states = {0}
    stopped = 0 in states and not received
    for step, (wanted, mandatory) in enumerate(expected_commands):
        advanced = {r + 1 for r in states if r < len(received) and same(received[r], wanted)}
        new_states = advanced if mandatory else states | advanced
        if not new_states:
            break
        states = new_states
        if len(received) in states:
            stopped = True
    else:
        step = len(expected_commands)
    if len(received) in states and (step == len(expected_commands) or may_stop_early):
        return None
    if may_stop_early and stopped:
        return None
    at = max(states)
    return {"kind": divergence(expected_commands, step, received, at),
            "detail": f"expected #{step} {expected_commands[step:step + 3]!r}, "
                      f"received #{at} {received[at:at + 3]!r}"}


def divergence(expected_commands, step, received, at, window=20):
    """What the first place where the sequences part looks like."""
    if step == len(expected_commands):
        return "extra"
    if at == len(received):
        return "lost"
    wanted = expected_commands[step][0]
    later_expected = [command[-7:] if UNTARGETED_COMMAND.match(received[at]) else command
                      for command, _ in expected_commands[step + 1:step + window]]
    got = received[at]
    if any(wanted[-7:] == command[-7:] if UNTARGETED_COMMAND.match(command) else wanted == command
           for command in received[at + 1:at + window]):
        return "reordered" if got in later_expected else "extra"
    return "lost" if got in later_expected else "misdirected"


def judge(stream, number, seen, decisions, received, ended):
    """The index of instance `number`'s first focus event in the soak's
    stream, its Expectation and how its `received` commands part from it
    (None when they do not); `ended` when the instance ended during the run,
    so that a prefix is enough."""
    first = first_event(stream, number)
    first = map_decisions(stream, number, decisions, len(stream.focus) if first is None else first)
    expectation = expected(seen, decisions)
    return first, expectation, align(expectation.commands, received, ended)
