"""The soak's report: each instance's commands judged by the oracle, the
totals, the spot checks, brantwell's resources and the findings, written
to standard output and to report.txt in the soak's folder, with the exit
status they come to."""

import collections
import os
import re
import sys

from soak import oracle

REASONS = (oracle.NOT_TILED, oracle.TABBED, oracle.UNKNOWN_LAYOUT, oracle.FULLSCREEN, oracle.NO_WINDOW)


def account(soak):
    """Compares each instance's expected commands with the recorder's record;
    the totals for the report, its findings added to the soak's."""
    logs = instance_logs(soak)
    totals = collections.Counter()
    for brantwell in soak.instances:
        received = logs.get(brantwell.number, [])
        ended = brantwell.status is not None
        first, expectation, result = oracle.judge(soak.recorder, brantwell.number, soak.record.seen[brantwell.pid],
                                                  brantwell.decisions, received, ended)
        totals["focus events decided"] += len(brantwell.decisions)
        totals["decisions with brantwell's tree"] += expectation.decided
        for reason in REASONS:
            totals[f"no command: {reason}"] += expectation.reasons[reason]
        totals["splits whose event gives the other direction"] += expectation.shape_differs
        totals["decisions out of step with the focus events"] += expectation.out_of_step
        totals["decisions differing from brantwell's tree"] += expectation.differing
        totals["commands expected"] += sum(mandatory for _, mandatory in expectation.commands)
        totals["commands optional"] += sum(not mandatory for _, mandatory in expectation.commands)
        totals["commands received"] += len(received)
        totals["untargeted commands"] += sum(1 for command in received if oracle.UNTARGETED_COMMAND.match(command))
        if result is not None:
            totals["instances whose commands part from the focus events"] += 1
            soak.findings.append(f"instance {brantwell.number}: the commands part from what the focus events "
                                 f"give, first with a {result['kind']} command: {result['detail']}")
        if not ended:
            handled = first + len(brantwell.decisions)
            totals["focus events without a decision"] += max(0, len(soak.recorder.focus) - handled)
    if logs.get(0):
        soak.findings.append(f"{len(logs[0])} command(s) in brantwell's form from a client that is no "
                             f"brantwell instance: {logs[0][:3]!r}")
    return totals


def instance_logs(soak):
    """brantwell's commands as the recorder recorded them, by instance,
    told apart by the process id of the client that sent them; 0 holds
    those that no instance sent."""
    instance_of = {brantwell.pid: brantwell.number for brantwell in soak.instances}
    per_instance = collections.defaultdict(list)
    for pid, command in soak.log:
        if oracle.BRANTWELL_COMMAND.match(command) or oracle.UNTARGETED_COMMAND.match(command):
            per_instance[instance_of.get(pid, 0)].append(command)
    return per_instance


def report(soak):
    """Writes the report; the exit status: 1 when anything failed, else 0."""
    totals = account(soak)
    focus = len(soak.recorder.focus)
    ends = [b for b in soak.instances if b.status is not None]
    lines = [
        f"seed {soak.args.seed}: {focus} focus changes in {soak.elapsed:.1f} s, "
        f"{sum(v for k, v in soak.actions.items() if k != 'commands sent')} actions, "
        f"{soak.actions['commands sent']} commands of the soak's own; window events with a negative position "
        f"{soak.recorder.negative}, not UTF-8 {soak.recorder.not_utf8}",
        "actions: " + ", ".join(f"{kind} {count}" for kind, count in sorted(soak.actions.items())
                                if kind != "commands sent"),
        f"brantwell: {len(soak.instances)} instance(s), {len(ends)} ended during the run, "
        f"at {soak.wm.NAME}'s exit: status {getattr(soak.instances[-1], 'final_status', '?')}",
        "commands: " + ", ".join(f"{kind} {count}" for kind, count in totals.items()),
        "spot checks: " + (", ".join(f"{kind} {count}" for kind, count in sorted(soak.spot.items())) or "none"),
    ]
    lines += resource_lines(soak, focus)
    lines += [f"FAILED: {failure}" for failure in soak.spot_failures[:10]]
    ended = collections.Counter((b.status, re.sub(r"\d+", "N", b.other_lines[-1]) if b.other_lines else "")
                                for b in ends)
    lines += [f"ENDED: {count} time(s) with status {status}, last line on standard error: {line!r}"
              for (status, line), count in ended.most_common()]
    lines += [f"FINDING: {finding}" for finding in soak.findings]
    failed = (ends or soak.findings or soak.spot["failed"]
              or any(totals[key] for key in ("instances whose commands part from the focus events",
                                             "untargeted commands", "decisions out of step with the focus events",
                                             "decisions differing from brantwell's tree",
                                             "focus events without a decision")))
    lines.append("soak: " + ("FAILED" if failed else "passed"))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(soak.workdir, "report.txt"), "w") as file:
        file.write(text)
    return 1 if failed else 0


def resource_lines(soak, focus):
    """brantwell's memory, threads and descriptors, sampled, and the CPU per
    focus event; the samples also go to brantwell-samples.tsv."""
    samples = max((b.samples for b in soak.instances), key=len)
    with open(os.path.join(soak.workdir, "brantwell-samples.tsv"), "w") as file:
        file.write("seconds\tresident kB\tthreads\tdescriptors\n")
        file.writelines(f"{t - soak.started:.1f}\t{rss}\t{threads}\t{fds}\n" for t, rss, threads, fds in samples)
    lines = []
    if samples:
        settled = samples[len(samples) // 10:]
        rss = [s[1] for s in settled]
        lines.append(f"brantwell resident memory: {rss[0]} kB after the first tenth of the run, "
                     f"{max(rss)} kB at most, {rss[-1]} kB at the end ({len(samples)} samples)")
        lines.append(f"brantwell threads: {min(s[2] for s in samples)} to {max(s[2] for s in samples)}; "
                     f"descriptors: {min(s[3] for s in samples)} to {max(s[3] for s in samples)}")
    if focus:
        brantwell_cpu = sum(b.cpu for b in soak.instances)
        lines.append(f"CPU per focus event: brantwell {brantwell_cpu / focus * 1e6:.0f} µs, "
                     f"{soak.wm.NAME} {soak.wm_cpu / focus * 1e6:.0f} µs "
                     f"({soak.wm.NAME}'s includes the soak's own requests)")
    return lines
