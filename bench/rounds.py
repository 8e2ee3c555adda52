#!/usr/bin/env python3
"""Times commands in interleaved rounds: every round runs each command once, in turn (each round
starting one command later), so that a machine that gets busier or calmer during the measurement
weighs on all of them alike. Prints the medians of wall time and of processor time (user and
system, all threads and children, from wait4), and each command's processor time against the
first one's.

    bench/rounds.py [--json FILE] ROUNDS NAME=COMMAND [NAME=COMMAND ...]

A command is run by sh with its output thrown away; each is run once before the rounds, to warm
the caches. --json also writes the medians to FILE, by name, for bench/report.py. For example,
with the floor first:

    bench/rounds.py 9 "floor=build/bench/bench/floor_walk $D/source $D/target" \\
        "veltrane=build/bench/cli/veltrane-cli compare $D/source $D/target"
"""
import json
import os
import statistics
import subprocess
import sys
import time


def run(command):
    began = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.execvp("sh", ["sh", "-c", command + " >/dev/null"])
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"rounds.py: '{command}' failed")
    return time.monotonic() - began, usage.ru_utime, usage.ru_stime


def main():
    arguments = sys.argv[1:]
    json_path = None
    if len(arguments) >= 2 and arguments[0] == "--json":
        json_path, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2 or not arguments[0].isdigit() or any("=" not in a for a in arguments[1:]):
        sys.exit(__doc__)
    rounds = int(arguments[0])
    commands = [argument.split("=", 1) for argument in arguments[1:]]
    for _, command in commands:
        subprocess.run(["sh", "-c", command + " >/dev/null"], check=True)
    times = {name: [] for name, _ in commands}
    for number in range(rounds):
        # Each round starts one command later, so that no command always runs right after the
        # same one (a long run on one core warms or tires the machine for the next).
        shift = number % len(commands)
        for name, command in commands[shift:] + commands[:shift]:
            times[name].append(run(command))
    first = None
    medians = {}
    print("| command | wall | user | system | processor time | against the first |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, _ in commands:
        wall = statistics.median(t[0] for t in times[name])
        user = statistics.median(t[1] for t in times[name])
        system = statistics.median(t[2] for t in times[name])
        processor = statistics.median(t[1] + t[2] for t in times[name])
        medians[name] = {"wall": wall, "user": user, "system": system, "processor": processor,
                         "rounds": rounds}
        if first is None:
            first = processor
        against = f"{processor / first:.2f}×" if first > 0 else "-"
        print(f"| {name} | {wall:.3f} s | {user:.3f} s | {system:.3f} s | {processor:.3f} s | "
              f"{against} |")
    if json_path is not None:
        with open(json_path, "w") as out:
            json.dump(medians, out, indent=1)


if __name__ == "__main__":
    main()
