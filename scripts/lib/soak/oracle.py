"""The soak's oracle: which commands brantwell must send for the focus events
the soak saw, and whether what it sent is that, or how it parts from it
(lost, extra, reordered or misdirected). It works on plain records only:
the focus events with the tree the soak fetched for each, the stream indexes
of the ticks that fence the trees and the structural changes, and each
instance's decisions and received commands. doc/soak.md gives the reasoning."""

import bisect
import collections
import re

BRANTWELL_COMMAND = re.compile(r"^\[(?:con_id|id)=(\d+) tiling\] split ([hv])$")
UNTARGETED_COMMAND = re.compile(r"^split ([hv])$")
# The soak's windows have titles that start with a token of their own.
TOKEN = re.compile(r"^(w\d+) ")

# What one instance's decisions come to: `commands` holds (command,
# mandatory) in order; the rest are counts for the report.
Expectation = collections.namedtuple(
    "Expectation", "commands certain certain_tabbed floating out_of_step differing")


def tabbed_parent(node, target, flag):
    """Whether `target` sits directly in a tabbed or stacked container of the
    tiling tree, searched like brantwell: depth first, floating nodes left out.
    Returns (found, tabbed)."""
    stack = [(node, flag)]
    found = False
    while stack:
        current, current_flag = stack.pop()
        if current["id"] == target:
            if current_flag:
                return True, True
            found = True
            continue
        child_flag = current["layout"] in ("tabbed", "stacked")
        stack.extend((child, child_flag) for child in reversed(current["nodes"]))
    return found, False


def expected_command(container):
    """The split brantwell sends for the focus on `container` when it is tiled
    outside tabs and stacks: by container id on sway (whose windows name their
    shell), by X window id on i3; None for a container of i3's without a window."""
    rect = container["window_rect"]
    split = "split h" if rect["width"] > rect["height"] else "split v"
    if container.get("shell") is not None:
        return f"[con_id={container['id']} tiling] {split}"
    if container.get("window") is not None:
        return f"[id={container['window']} tiling] {split}"
    return None


def focus_event(index, container, tree):
    """The record of a focus event at stream position `index` on `container`,
    judged on `tree`, the soak's own tree fetched just after it."""
    found, tabbed = tabbed_parent(tree, container["id"], container["layout"] in ("tabbed", "stacked"))
    rect = container["window_rect"]
    name = container.get("name")
    token = TOKEN.match(name) if name else None
    return {
        "stream": index, "id": container["id"], "direction": "h" if rect["width"] > rect["height"] else "v",
        "tabbed": tabbed, "found": found, "token": token.group(1) if token else None, "name": name,
        "command": expected_command(container),
    }


class Stream:
    """What the soak recorded of the window manager's event stream: `ticks`
    maps a tick's payload to its stream index, `focus` holds one focus_event
    per focus event, `changes` the stream indexes of structural window events
    and `closes` those of each container's "close" events; `structural` holds
    the (tick before, tick after) of each of the soak's own structural
    actions. The soak's event reader keeps all but `structural`."""

    def __init__(self, ticks=None, focus=None, changes=None, closes=None, structural=None):
        self.ticks = {} if ticks is None else ticks
        self.focus = [] if focus is None else focus
        self.changes = [] if changes is None else changes
        self.closes = collections.defaultdict(list) if closes is None else closes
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


def certain(stream, event, fence, starts, reach):
    """True when no change of parents overlaps the stream between the
    focus event and the fence that follows both trees."""
    if any(event["stream"] < index < fence for index in stream.closes.get(event["id"], ())):
        return False
    before_fence = bisect.bisect_left(starts, fence)
    return before_fence == 0 or reach[before_fence - 1] < event["stream"]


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


def expected(stream, number, decisions, first):
    """The Expectation for the (token, tabbed) `decisions` instance `number`
    logged, from focus event `first` on. A decision whose trees are certain
    expects its command or, where the container is not tiled or sits in tabs
    or a stack, nothing; an uncertain one may have its command or not; a
    container that no command can name expects nothing."""
    ticks, focus = stream.ticks, stream.focus
    starts, reach = change_intervals(stream)
    prefix = f"b{number}."
    line_ticks = sorted((int(tick[len(prefix):]), index) for tick, index in ticks.items()
                        if tick.startswith(prefix))
    commands, certain_count, certain_tabbed, floating, out_of_step, differing = [], 0, 0, 0, 0, 0
    next_tick = 0
    for line, (token, logged_tabbed) in enumerate(decisions):
        k = first + line
        if k >= len(focus):
            out_of_step += 1
            continue
        event = focus[k]
        if token != event["token"]:
            out_of_step += 1
        while next_tick < len(line_ticks) and line_ticks[next_tick][0] <= line:
            next_tick += 1
        fence_b = line_ticks[next_tick][1] if next_tick < len(line_ticks) else float("inf")
        fence = max(ticks.get(f"a{k}", float("inf")), fence_b)
        is_certain = certain(stream, event, fence, starts, reach)
        command = event["command"]
        if is_certain:
            certain_count += 1
            differing += logged_tabbed != event["tabbed"]
            certain_tabbed += event["tabbed"]
        if command is None:
            continue
        if is_certain:
            if not event["found"]:
                floating += 1
            elif not event["tabbed"]:
                commands.append((command, True))
        else:
            commands.append((command, False))
    return Expectation(commands, certain_count, certain_tabbed, floating, out_of_step, differing)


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


def judge(stream, number, decisions, received, ended):
    """The Expectation for instance `number` and how its `received` commands
    part from it (None when they do not); `ended` when the instance ended
    during the run, so that a prefix is enough."""
    first = first_event(stream, number)
    first = map_decisions(stream, number, decisions, len(stream.focus) if first is None else first)
    expectation = expected(stream, number, decisions, first)
    return first, expectation, align(expectation.commands, received, ended)
