#!/usr/bin/env python3
"""Turns one results folder of bench/run into markdown: machine, medians, ratios, targets.

    python3 bench/report.py RESULTS_DIR

Only the standard library; every figure is read from the files that bench/run wrote in the same
run, so the ratios compare programs measured side by side.
"""

import json
import math
import re
import sys
from pathlib import Path

FILES_PER_SIDE = {"tree-100k": 100_000, "tree-1m": 1_000_000, "flat-100k": 100_000}


def load_hyperfine(path):
    """Median seconds by command name, or {} when the file is missing."""
    if not path.exists():
        return {}
    try:
        results = json.loads(path.read_text())["results"]
    except (ValueError, KeyError):
        return {}  # a run cut short
    return {r["command"]: r["median"] for r in results}


def load_cpu(path):
    """Mean processor seconds (user + system, all threads and children) by command name."""
    if not path.exists():
        return {}
    results = json.loads(path.read_text())["results"]
    return {r["command"]: r["user"] + r["system"] for r in results}


def load_rounds(path):
    """Median processor seconds of interleaved rounds (bench/rounds.py --json) by command name,
    and the number of rounds; ({}, 0) when the file is missing."""
    if not path.exists():
        return {}, 0
    medians = json.loads(path.read_text())
    return ({name: m["processor"] for name, m in medians.items()},
            max((m["rounds"] for m in medians.values()), default=0))


def seconds(value):
    if value is None:
        return "–"
    return f"{value:.3f} s" if value < 10 else f"{value:.2f} s"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def times(value):
    return "–" if value is None else f"{value:.2f}×"


def verdict(ok):
    return "–" if ok is None else ("met" if ok else "**not met**")


def max_rss_mb(path):
    if not path.exists():
        return None
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", path.read_text())
    return int(match.group(1)) / 1024 if match else None


def strace_counts(path):
    """Calls by system call name from `strace -c` output."""
    counts = {}
    if not path.exists():
        return counts
    for line in path.read_text().splitlines():
        fields = line.split()
        if len(fields) < 5 or not re.match(r"^\d+\.\d+$", fields[0]):
            continue
        if fields[-1] == "total":
            continue
        counts[fields[-1]] = int(fields[3])
    return counts


def load_counts(path):
    """Requests a run (the counts over the runs, each run's share) and the most in flight, from
    a .counts file of the latency section; ({}, None) when missing."""
    if not path.exists():
        return {}, None
    fields = dict(line.split() for line in path.read_text().splitlines() if line.strip())
    runs = max(int(fields.pop("runs", "1")), 1)
    most = int(fields.pop("in_flight_max", "0"))
    # Taken over the span of all the runs, pauses between them included: the table works the
    # mean out from the requests and the time instead.
    fields.pop("in_flight_mean", None)
    return {k: int(v) / runs for k, v in fields.items()}, most


LATENCY_PEERS = ("floor", "find", "rsync", "fdfind")
LATENCY_SHAPES = {"threads": "threads, no cache", "cached": "threads, 1 s cache",
                  "serial": "one at a time"}


def latency_table(results):
    """The latency section as markdown lines: per pair, server and delay, veltrane's time, its
    requests and requests in flight, and its ratios to each peer."""
    folder = results / "latency"
    if not folder.is_dir():
        skipped = results / "latency-skipped.txt"
        return ["**latency**: " + skipped.read_text().strip(), ""] if skipped.exists() else []
    keys = set()
    for path in folder.glob("*-veltrane.json"):
        pair, shape, delay = path.name[:-len("-veltrane.json")].rsplit("-", 2)
        keys.add((pair, shape, float(delay)))
    order = {name: i for i, name in enumerate(("tree-10k", "flat-20k-below", "tree-100k"))}
    out = ["**latency** (FUSE passthrough delaying every request; veltrane against each peer, "
           "time over the peer's; requests a run; in flight: the mean, requests × delay / time, "
           "and the most; limit = veltrane's requests / 16 × delay)", "",
           "| pair | server | delay | veltrane | requests | ÷ floor's | in flight (mean, max) | "
           "÷ limit | floor | find | rsync | fdfind |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for pair, shape, delay in sorted(keys, key=lambda k: (order.get(k[0], 9), k[1], k[2])):
        tag = f"{pair}-{shape}-{delay:g}"
        if not (folder / f"{tag}-veltrane.json").exists():
            tag = f"{pair}-{shape}-{delay}"
        medians = {}
        for program in ("veltrane",) + LATENCY_PEERS:
            medians[program] = load_hyperfine(folder / f"{tag}-{program}.json").get(program)
        counts, most = load_counts(folder / f"{tag}-veltrane.counts")
        floor_counts, _ = load_counts(folder / f"{tag}-floor.counts")
        requests = counts.get("requests")
        held = None if requests is None else requests * delay / 1000  # request-seconds
        limit = None if held is None else held / 16
        in_flight = ratio(held, medians["veltrane"])
        cells = [pair, LATENCY_SHAPES.get(shape, shape), f"{delay:g} ms",
                 seconds(medians["veltrane"]),
                 "–" if requests is None else f"{requests:,.0f}",
                 times(ratio(requests, floor_counts.get("requests"))),
                 "–" if in_flight is None else f"{in_flight:.1f}, {most}",
                 # One request at a time: no limit of 16 in flight to hold the time against.
                 "–" if shape == "serial" else times(ratio(medians["veltrane"], limit))]
        cells += [times(ratio(medians["veltrane"], medians[p])) for p in LATENCY_PEERS]
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    return out


def main():
    results = Path(sys.argv[1])
    machine = dict(
        line.split("=", 1) for line in (results / "machine.txt").read_text().splitlines() if "=" in line
    )
    out = []
    out.append(f"Measured {machine.get('date', '')} with `{machine.get('command', 'bench/run')}` "
               f"at commit {machine.get('commit', '')}.")
    out.append("")
    out.append("| machine | |")
    out.append("|---|---|")
    for key in ("cpu", "cores", "memory", "kernel", "load", "filesystem", "hyperfine", "rsync"):
        out.append(f"| {key} | {machine.get(key, '')} |")
    out.append("")

    targets = []
    # The pair the two-core section measured, pinned to two cores and to one.
    pinned_file = results / "pinned-set.txt"
    pinned_name = pinned_file.read_text().strip() if pinned_file.exists() else None

    compare = {}
    cpu = {}
    rounds = {}
    rounds_counted = 0
    for name in FILES_PER_SIDE:
        medians = load_hyperfine(results / f"compare-{name}.json")
        if medians:
            compare[name] = medians
            cpu[name] = load_cpu(results / f"compare-{name}.json")
            rounds[name], counted = load_rounds(results / f"cpu-{name}.json")
            rounds_counted = max(rounds_counted, counted)
    if compare:
        out.append("**compare** (warm cache, median of hyperfine runs; ratios against peers "
                   "timed in the same run)")
        out.append("")
        out.append("| pair | files per side | floor | `veltrane-cli compare` | `find` | "
                   "`rsync -a -n -u -i` | veltrane / floor | veltrane / find | veltrane / rsync |"
                   " processor time, veltrane / floor (hyperfine, means) |"
                   " processor time, veltrane / floor (interleaved rounds, medians) |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for name, m in compare.items():
            v = m.get("veltrane")
            c = cpu.get(name, {})
            r = rounds.get(name, {})
            out.append(
                f"| {name} | {FILES_PER_SIDE[name]:,} | {seconds(m.get('floor'))} | {seconds(v)} | "
                f"{seconds(m.get('find'))} | {seconds(m.get('rsync'))} | "
                f"{times(ratio(v, m.get('floor')))} | {times(ratio(v, m.get('find')))} | "
                f"{times(ratio(v, m.get('rsync')))} | "
                f"{seconds(c.get('veltrane'))} / {seconds(c.get('floor'))} = "
                f"{times(ratio(c.get('veltrane'), c.get('floor')))} | "
                f"{seconds(r.get('veltrane'))} / {seconds(r.get('floor'))} = "
                f"{times(ratio(r.get('veltrane'), r.get('floor')))} |"
            )
        out.append("")
        out.append("Times are wall-clock medians. veltrane reads folders ahead on helper threads, "
                   "the floor walks on one; the last two columns add up the processor time of all "
                   "threads: hyperfine's means over its runs, and "
                   + (f"the medians of {rounds_counted} rounds that each run the floor and "
                      "veltrane, the two taking turns to go first (bench/rounds.py)."
                      if rounds_counted else "rounds not measured in this run."))
        out.append("")
        threads_file = results / "floor-threads.txt"
        walkers = threads_file.read_text().strip() if threads_file.exists() else None
        spread = {name: r for name, r in rounds.items() if "floor-threads" in r}
        one_core, one_counted = (load_rounds(results / f"cpu-one-core-{pinned_name}.json")
                                 if pinned_name else ({}, 0))
        if spread or one_core:
            out.append("**processor time** (all threads added up, medians of interleaved rounds; "
                       "the floor's own walk spread over as many threads as veltrane reads folders "
                       "on costs more than the same walk on one thread)")
            out.append("")
            out.append(f"| pair | floor | floor on {walkers or 'N'} threads | veltrane | "
                       f"floor on {walkers or 'N'} threads / floor | veltrane / floor | "
                       f"veltrane / floor on {walkers or 'N'} threads |")
            out.append("|---|---:|---:|---:|---:|---:|---:|")
            for name, r in spread.items():
                out.append(
                    f"| {name} | {seconds(r.get('floor'))} | {seconds(r.get('floor-threads'))} | "
                    f"{seconds(r.get('veltrane'))} | "
                    f"{times(ratio(r.get('floor-threads'), r.get('floor')))} | "
                    f"{times(ratio(r.get('veltrane'), r.get('floor')))} | "
                    f"{times(ratio(r.get('veltrane'), r.get('floor-threads')))} |")
            if one_core:
                out.append(
                    f"| {pinned_name}, one core (`taskset -c 0`, {one_counted} rounds) | "
                    f"{seconds(one_core.get('floor'))} | – | {seconds(one_core.get('veltrane'))} "
                    f"| – | {times(ratio(one_core.get('veltrane'), one_core.get('floor')))} | – |")
            out.append("")
        big = compare.get("tree-1m")
        if big:
            r = ratio(big.get("veltrane"), big.get("floor"))
            targets.append(("compare, 1,000,000-file pair: at most 1.25× the floor", times(r),
                            None if r is None else r <= 1.25))
            r = ratio(big.get("veltrane"), big.get("rsync"))
            targets.append(("compare, 1,000,000-file pair: at most 0.6× rsync's dry run", times(r),
                            None if r is None else r <= 0.6))
            # The medians of interleaved rounds where they were measured, else hyperfine's means.
            c = rounds.get("tree-1m") or cpu.get("tree-1m", {})
            r = ratio(c.get("veltrane"), c.get("floor"))
            targets.append(("compare, 1,000,000-file pair: processor time (all threads) at most "
                            "1.25× the floor's", times(r), None if r is None else r <= 1.25))
        flat_medians = compare.get("flat-100k")
        if flat_medians:
            r = ratio(flat_medians.get("veltrane"), flat_medians.get("floor"))
            targets.append(("compare, one flat folder of 100,000 files: at most 0.9× the floor",
                            times(r), None if r is None else r <= 0.9))
            r = ratio(flat_medians.get("veltrane"), flat_medians.get("rsync"))
            targets.append(("compare, one flat folder of 100,000 files: at most 0.7× rsync's dry "
                            "run", times(r), None if r is None else r <= 0.7))
        small, flat = compare.get("tree-100k"), compare.get("flat-100k")
        if small and (big or flat):
            out.append("**growth** (time against the 100,000-file tree pair; n log n allows "
                       f"{10 * math.log(2e6) / math.log(2e5):.1f}× for ten times the files)")
            out.append("")
            out.append("| program | tree-1m / tree-100k | flat-100k / tree-100k |")
            out.append("|---|---:|---:|")
            for program in ("veltrane", "floor", "rsync"):
                grow = ratio(big.get(program), small.get(program)) if big else None
                flat_ratio = ratio(flat.get(program), small.get(program)) if flat else None
                out.append(f"| {program} | {times(grow)} | {times(flat_ratio)} |")
            out.append("")
            grow = ratio(big.get("veltrane"), small.get("veltrane")) if big else None
            if grow is not None:
                bound = 10 * math.log(2e6) / math.log(2e5)
                targets.append((f"compare grows at most n log n from 100,000 to 1,000,000 files "
                                f"(≤ {bound:.1f}×)", times(grow), grow <= bound))
            if flat:
                # The same 100,000 files in one folder instead of folders of about 26: sorting
                # and matching names n log n per folder allows log(100,000) / log(26) times the
                # tree's time; a quadratic step would take thousands of times longer.
                bound = math.log(1e5) / math.log(26)
                fr = ratio(flat.get("veltrane"), small.get("veltrane"))
                targets.append((f"compare, one flat folder of 100,000 files against the same "
                                f"count in folders: n log n at worst (≤ {bound:.1f}×)",
                                times(fr), None if fr is None else fr <= bound))

    win32 = {}
    for name in ("tree-100k", "flat-100k"):
        medians = load_hyperfine(results / f"win32-{name}.json")
        if medians:
            win32[name] = medians
    if win32:
        out.append("**Windows build under Wine** (`veltrane-cli.exe compare` against the Linux "
                   "`veltrane-cli compare` and the Windows floor walker, which reads every folder "
                   "once with FindFirstFileExW and nothing else, all timed in the same run, warm "
                   "cache, medians; Wine's start-up is an empty pair's time)")
        out.append("")
        out.append("| pair | Linux | Windows, Wine | Wine floor | Wine start-up | Windows / Linux "
                   "| Windows / Wine floor | Wine floor / Linux |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
        for name, m in win32.items():
            out.append(f"| {name} | {seconds(m.get('linux'))} | {seconds(m.get('windows'))} | "
                       f"{seconds(m.get('wine-floor'))} | {seconds(m.get('wine-start'))} | "
                       f"{times(ratio(m.get('windows'), m.get('linux')))} | "
                       f"{times(ratio(m.get('windows'), m.get('wine-floor')))} | "
                       f"{times(ratio(m.get('wine-floor'), m.get('linux')))} |")
        out.append("")
        # Under Wine the Linux build is no measure: reading a folder costs Wine many times what
        # it costs Linux, the same for any Windows program, so the bounds are against Wine's own
        # floor walker, timed in the same run.
        for name, bound in (("tree-100k", 1.2), ("flat-100k", 1.5)):
            m = win32.get(name, {})
            if m:
                r = ratio(m.get("windows"), m.get("wine-floor"))
                targets.append((f"Windows build under Wine, {name}: at most {bound}× the Wine "
                                f"floor walker", times(r), None if r is None else r <= bound))

    cold = {}
    for name in ("tree-100k", "tree-1m"):
        medians = load_hyperfine(results / f"cold-{name}.json")
        if medians:
            cold[name] = medians
    if cold:
        out.append("**compare, cold cache** (the page cache dropped before every run of every "
                   "program; medians)")
        out.append("")
        out.append("| pair | files per side | floor | `veltrane-cli compare` | `find` | "
                   "`rsync -a -n -u -i` | veltrane / floor | veltrane / find | veltrane / rsync |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for name, m in cold.items():
            v = m.get("veltrane")
            out.append(
                f"| {name} | {FILES_PER_SIDE[name]:,} | {seconds(m.get('floor'))} | {seconds(v)} | "
                f"{seconds(m.get('find'))} | {seconds(m.get('rsync'))} | "
                f"{times(ratio(v, m.get('floor')))} | {times(ratio(v, m.get('find')))} | "
                f"{times(ratio(v, m.get('rsync')))} |")
        out.append("")
        big = cold.get("tree-1m")
        if big:
            r = ratio(big.get("veltrane"), big.get("floor"))
            targets.append(("compare, 1,000,000-file pair, cold cache: at most 0.3× the floor",
                            times(r), None if r is None else r <= 0.3))
            r = ratio(big.get("veltrane"), big.get("find"))
            targets.append(("compare, 1,000,000-file pair, cold cache: at most 1.0× `find`",
                            times(r), None if r is None else r <= 1.0))
    elif (results / "cold-skipped.txt").exists():
        out.append("**compare, cold cache**: " + (results / "cold-skipped.txt").read_text().strip())
        out.append("")

    if pinned_name:
        name = pinned_name
        m = load_hyperfine(results / f"pinned-{name}.json")
        c = load_cpu(results / f"pinned-{name}.json")
        v = m.get("veltrane")
        out.append(f"**compare on two cores** (`taskset -c 0,1` for every program, {name}; "
                   "medians)")
        out.append("")
        out.append("| pair | floor | `veltrane-cli compare` | `rsync -a -n -u -i` | veltrane / floor | "
                   "veltrane / rsync | processor time, veltrane / floor |")
        out.append("|---|---:|---:|---:|---:|---:|---:|")
        out.append(f"| {name} | {seconds(m.get('floor'))} | {seconds(v)} | "
                   f"{seconds(m.get('rsync'))} | {times(ratio(v, m.get('floor')))} | "
                   f"{times(ratio(v, m.get('rsync')))} | {seconds(c.get('veltrane'))} / "
                   f"{seconds(c.get('floor'))} = {times(ratio(c.get('veltrane'), c.get('floor')))} |")
        out.append("")
        if name == "tree-1m":
            r = ratio(v, m.get("floor"))
            targets.append(("compare, 1,000,000-file pair on two cores: at most 0.9× the floor",
                            times(r), None if r is None else r <= 0.9))
    elif (results / "pinned-skipped.txt").exists():
        out.append("**compare on two cores**: " + (results / "pinned-skipped.txt").read_text().strip())
        out.append("")

    memory_set = results / "memory-set.txt"
    if memory_set.exists():
        name = memory_set.read_text().strip()
        out.append(f"**peak resident memory** (`/usr/bin/time -v`, {name})")
        out.append("")
        out.append("| program | peak RSS |")
        out.append("|---|---:|")
        for program in ("veltrane", "floor", "rsync"):
            mb = max_rss_mb(results / f"time-{program}.txt")
            out.append(f"| {program} | {'–' if mb is None else f'{mb:.0f} MB'} |")
        out.append("")
        mb = max_rss_mb(results / "time-veltrane.txt")
        if name == "tree-1m" and mb is not None:
            targets.append(("memory of compare on the 1,000,000-file pair at most 96 MB",
                            f"{mb:.0f} MB", mb <= 96))
        rows_file = results / "memory-rows.txt"
        rows = int(rows_file.read_text().split()[0]) if rows_file.exists() else 0
        per_row = {}
        for program in ("veltrane", "window"):
            full = max_rss_mb(results / f"time-{program}.txt")
            bare = max_rss_mb(results / f"time-{program}-empty.txt")
            if rows and full is not None and bare is not None:
                per_row[program] = (full, bare, (full - bare) * 1024 * 1024 / rows)
        if per_row:
            out.append(f"**memory per row** ({rows:,} rows; peak on the pair less the peak on two "
                       "empty folders)")
            out.append("")
            out.append("| list | peak RSS | with no rows | bytes per row |")
            out.append("|---|---:|---:|---:|")
            for label, program in (("`veltrane-cli compare`", "veltrane"),
                                   ("window (offscreen)", "window")):
                if program in per_row:
                    full, bare, row = per_row[program]
                    out.append(f"| {label} | {full:.0f} MB | {bare:.0f} MB | {row:.1f} |")
            out.append("")
            if name == "tree-1m" and "window" in per_row:
                # The command's target spread over the rows of the 1,000,000-file pair.
                allowed = 96 * 1024 * 1024 / rows
                row = per_row["window"][2]
                targets.append((f"window's list on the 1,000,000-file pair at most the command's "
                                f"96 MB per row ({allowed:.1f} bytes)", f"{row:.1f} bytes",
                                row <= allowed))

    entries_file = results / "strace-entries.txt"
    if entries_file.exists():
        match = re.match(r"(\d+) folders, (\d+) files", entries_file.read_text())
        entries = int(match.group(1)) + int(match.group(2))
        out.append(f"**system calls** (`strace -c -f`, tree-100k: {entries:,} folders and files "
                   "in both trees)")
        out.append("")
        out.append("| program | calls | per entry | main calls per entry |")
        out.append("|---|---:|---:|---|")
        for program in ("veltrane", "floor", "find", "rsync"):
            counts = strace_counts(results / f"strace-{program}.txt")
            if not counts:
                continue
            total = sum(counts.values())
            top = sorted(counts.items(), key=lambda kv: -kv[1])[:4]
            detail = ", ".join(f"{name} {n / entries:.2f}" for name, n in top)
            out.append(f"| {program} | {total:,} | {total / entries:.2f} | {detail} |")
        out.append("")

    sync = {}
    for name, label in (("sync-4k", "10,000 files of 4 KiB"), ("sync-1m", "1,000 files of 1 MiB")):
        medians = load_hyperfine(results / f"sync-{name}.json")
        if medians:
            sync[name] = (label, medians)
    if sync:
        out.append("**sync** (each run into a fresh copy of the older tree, written to disk "
                   "before the clock starts)")
        out.append("")
        out.append("| set | `veltrane-cli sync --newer-source` | `rsync -a --fsync` | "
                   "`cp -p` + `sync` | veltrane / rsync | veltrane / cp |")
        out.append("|---|---:|---:|---:|---:|---:|")
        for name, (label, m) in sync.items():
            v = m.get("veltrane")
            r = ratio(v, m.get("rsync-fsync"))
            out.append(f"| {label} | {seconds(v)} | {seconds(m.get('rsync-fsync'))} | "
                       f"{seconds(m.get('cp-sync'))} | {times(r)} | "
                       f"{times(ratio(v, m.get('cp-sync')))} |")
            targets.append((f"sync, {label}: at most 0.5× `rsync -a --fsync`", times(r),
                            None if r is None else r <= 0.5))
        out.append("")

    gui_set = results / "gui-set.txt"
    if gui_set.exists():
        name = gui_set.read_text().strip()
        cli = load_hyperfine(results / f"gui-cli-{name}.json").get("veltrane")
        gui = {}
        for line in (results / f"gui-{name}.txt").read_text().splitlines():
            fields = line.split("\t")
            if len(fields) == 3:
                gui[(fields[0], int(fields[2]))] = float(fields[1])
        out.append(f"**window** (offscreen, {name}; medians)")
        out.append("")
        out.append("| measure | rows | median | against |")
        out.append("|---|---:|---:|---|")
        start = sorted((rows, v) for (key, rows), v in gui.items() if key == "start-to-filled-list")
        for rows, v in start:
            if rows != start[-1][0]:
                out.append(f"| \"&Start\" to a filled list | {rows:,} | {seconds(v)} | |")
                continue
            r = ratio(v, cli)
            out.append(f"| \"&Start\" to a filled list | {rows:,} | {seconds(v)} | "
                       f"{times(r)} `veltrane-cli compare` ({seconds(cli)}) |")
            targets.append(("window: a filled list at most 1.15× `veltrane-cli compare`", times(r),
                            None if r is None else r <= 1.15))
        for key, label in (("tick-row", "ticking one row"), ("scroll-page", "scrolling one page"),
                           ("select-all", "\"Select &All\"")):
            rows_seen = sorted(rows for (k, rows) in gui if k == key)
            for rows in rows_seen:
                v = gui[(key, rows)]
                base = gui.get((key, rows_seen[0]))
                grow = ratio(v, base) if rows != rows_seen[0] else None
                note = f"{times(grow)} the {rows_seen[0]:,}-row figure" if grow else ""
                shown = f"{v * 1e6:.1f} µs" if v < 1e-3 else seconds(v)
                out.append(f"| {label} | {rows:,} | {shown} | {note} |")
        for key, label, allowed in (("tick-row", "ticking a row", 2.0),
                                    ("scroll-page", "scrolling a page", 2.0)):
            rows_seen = sorted(rows for (k, rows) in gui if k == key)
            if len(rows_seen) > 1:
                grow = ratio(gui[(key, rows_seen[-1])], gui[(key, rows_seen[0])])
                targets.append((f"window: {label} does not grow with the rows "
                                f"({rows_seen[0]:,} to {rows_seen[-1]:,}; ≤ {allowed:.0f}× for "
                                "noise)", times(grow), grow is not None and grow <= allowed))
        rows_seen = sorted(rows for (k, rows) in gui if k == "select-all")
        if rows_seen and ("row-walk", rows_seen[-1]) in gui:
            # Select All walks every row once by its nature: it may cost what a bare walk over
            # the store costs, plus a repaint that does not depend on the row count.
            most = rows_seen[-1]
            extra = gui[("select-all", most)] - gui[("row-walk", most)]
            base = gui[("select-all", rows_seen[0])] if len(rows_seen) > 1 else None
            ok = None if base is None else (extra <= 0 or extra <= 2 * base)
            targets.append(("window: \"Select &All\" costs no more than the walk over the rows "
                            "plus a repaint", f"{seconds(gui[('select-all', most)])} against a "
                            f"walk of {seconds(gui[('row-walk', most)])}", ok))
        walk = gui.get(("row-walk", max((r for (k, r) in gui if k == "row-walk"), default=0)))
        if walk is not None:
            out.append(f"| (walk over every row of the store, for scale) | "
                       f"{max(r for (k, r) in gui if k == 'row-walk'):,} | {seconds(walk)} | |")
        out.append("")
    elif (results / "gui-skipped.txt").exists():
        out.append("**window**: " + (results / "gui-skipped.txt").read_text().strip())
        out.append("")

    out += latency_table(results)

    if targets:
        out.append("**targets**")
        out.append("")
        out.append("| target | measured | |")
        out.append("|---|---:|---|")
        for text, measured, ok in targets:
            out.append(f"| {text} | {measured} | {verdict(ok)} |")
        out.append("")
    print("\n".join(out))


if __name__ == "__main__":
    main()
