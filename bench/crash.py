#!/usr/bin/env python3
"""Kills `jet repair` and `jet compact` of a large database at random moments
(SIGKILL), then runs the same command again, and writes what was left.

For each command and each way of making new files (unnamed until complete,
the default where the file system has O_TMPFILE, and named from the start,
JET_TEMP_FILES=named, as on network file systems), N runs: a fresh copy of
the database, the command started, killed after a random time between 0 and
a whole run's (one that ends first is tried again), then the folder
examined, the command run again and the folder examined once more.
Promises:

- after the kill, the database's name holds the original or a sound
  repaired copy, and a backup or compacted copy that is there is sound
  (`jet check` clean and the same rows as the original in
  ../shared/oracle/reader.sh);
- the second run succeeds, and afterwards the folder holds nothing but the
  database and its backup (repair) or the source and the copy (compact):
  every temporary file the killed run left is gone.

    bench/crash.sh [--size MB] [--kills N] [--seed S] [--work DIR]
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time

MB = 1024 * 1024


def md5(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(8 * MB), b""):
            h.update(chunk)
    return h.hexdigest()


class Judge:
    """Whether a file is the original or a sound copy of it, once per
    distinct content."""

    def __init__(self, jet, reader, original):
        self.jet, self.reader = jet, reader
        self.original = md5(original)
        self.rows = self.read(original)
        self.seen = {self.original: True}

    def read(self, path):
        r = subprocess.run([self.reader, path], capture_output=True)
        if r.returncode != 0:
            return None
        return hashlib.md5(r.stdout).hexdigest()

    def sound(self, path):
        key = md5(path)
        if key not in self.seen:
            check = subprocess.run([self.jet, "check", "-q", path], capture_output=True)
            self.seen[key] = check.returncode == 0 and self.read(path) == self.rows
        return self.seen[key]

    def judged(self):
        return len(self.seen)


def run_case(jet, judge, original, work, command, mode, kills, rng):
    env = dict(os.environ, JET_TEMP_FILES=mode)
    folder = os.path.join(work, f"{command}-{mode}")
    if command == "repair":
        names, args = ["db.mdb", "bck_db.mdb"], [jet, "repair", "-q", "db.mdb"]
        source, outputs = "db.mdb", ["db.mdb", "bck_db.mdb"]
    else:
        names, args = ["src.mdb", "out.mdb"], [jet, "compact", "-q", "src.mdb", "out.mdb"]
        source, outputs = "src.mdb", ["out.mdb"]

    def reset():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copyfile(original, os.path.join(folder, source))

    def left():
        return sorted(n for n in os.listdir(folder) if n not in names)

    def broken(when):
        """The promises about the data that the folder breaks now."""
        out = []
        src = os.path.join(folder, source)
        if not os.path.isfile(src):
            out.append(f"{when}: {source} is gone")
        elif command == "compact" and md5(src) != judge.original:
            out.append(f"{when}: {source} changed")
        elif not judge.sound(src):
            out.append(f"{when}: {source} is not sound")
        for o in outputs:
            p = os.path.join(folder, o)
            if o != source and os.path.exists(p) and not judge.sound(p):
                out.append(f"{when}: {o} is not sound")
        return out

    # How long a whole run takes here (the shortest of five).
    durations = []
    for _ in range(5):
        reset()
        t = time.monotonic()
        subprocess.run(args, cwd=folder, env=env, check=True, capture_output=True)
        durations.append(time.monotonic() - t)
    whole = min(durations)

    stats = dict(command=command, mode=mode, kills=kills, seconds=whole, finished=0,
                 left_after_kill=0, left_bytes=0, left_names=set(), noted=0, left_after_rerun=0,
                 rerun_failed=0, problems=[])
    for i in range(kills):
        # A run that ends before its moment comes is tried again with
        # another, so that every one of the runs is killed.
        while True:
            reset()
            p = subprocess.Popen(args, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, whole))
            p.send_signal(signal.SIGKILL)
            p.wait()
            if p.returncode != 0:
                break
            stats["finished"] += 1
        leftovers = left()
        if leftovers:
            stats["left_after_kill"] += 1
            stats["left_bytes"] = max(stats["left_bytes"], sum(
                os.path.getsize(os.path.join(folder, n)) for n in leftovers))
            for n in leftovers:
                stats["left_names"].add(n.replace(n[n.find(".tmp") - 16:n.find(".tmp")], "<hex>")
                                        if n.endswith(".tmp") else n)
        stats["problems"] += [f"run {i}: {b}" for b in broken("after the kill")]
        # Run again (a compacted copy that is complete is moved away first,
        # as jet compact never overwrites).
        if command == "compact" and os.path.exists(os.path.join(folder, "out.mdb")):
            os.remove(os.path.join(folder, "out.mdb"))
        again = subprocess.run([a for a in args if a != "-q"], cwd=folder, env=env,
                               capture_output=True, text=True)
        if again.returncode != 0:
            stats["rerun_failed"] += 1
            stats["problems"].append(f"run {i}: the second run failed: {again.stderr.strip()}")
        stats["noted"] += again.stderr.count("a temporary file left by an interrupted run")
        if left():
            stats["left_after_rerun"] += 1
            stats["problems"].append(f"run {i}: left after the second run: {left()}")
        stats["problems"] += [f"run {i}: {b}" for b in broken("after the second run")]
    shutil.rmtree(folder, ignore_errors=True)
    return stats


def report(rows, args, size, made, judged, engine):
    L = ["# Crashes: `jet repair` and `jet compact` killed at random moments", ""]
    L.append(f"Written by `bench/crash.sh`, engine at {engine}: a Jet 4 database of "
             f"{size / MB:.0f} MB ({made}), {args.kills} runs per line, seed {args.seed}. "
             "Each run: a fresh copy, the command killed (SIGKILL) after a random time between "
             "0 and a whole run's (a run that ended first was tried again, as *finished "
             "first* counts), the folder examined, the command run again (a "
             "complete compacted copy removed first) and the folder examined again. Sound: "
             "`jet check` clean and the same rows as the original in "
             "../shared/oracle/reader.sh (mdb-reader), judged once per distinct content "
             f"({judged} contents judged).")
    L.append("")
    L.append("New files *unnamed* are written with O_TMPFILE and linked under their name "
             "when complete (the default where the file system has it); *named* ones "
             "(`JET_TEMP_FILES=named`, as on network file systems) under a hidden temporary "
             "name that the writing process holds locked, which the next run writing the "
             "same destination removes once no process holds it, saying so.")
    L.append("")
    L.append("| command | new files | whole run | kills | finished first | "
             "temporary file left by the kill | removed and noted by the second run | "
             "left after the second run | second run failed | data lost |")
    L.append("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        left = str(r["left_after_kill"])
        if r["left_after_kill"]:
            left += f" (at most {r['left_bytes'] / MB:.0f} MB: {', '.join(sorted(r['left_names']))})"
        lost = len([p for p in r["problems"] if "sound" in p or "gone" in p or "changed" in p])
        L.append(f"| jet {r['command']} | {r['mode']} | {r['seconds']:.2f} s | {r['kills']} | "
                 f"{r['finished']} | {left} | {r['noted']} | {r['left_after_rerun']} | "
                 f"{r['rerun_failed']} | {lost} |")
    problems = [p for r in rows for p in r["problems"]]
    L.append("")
    if problems:
        L.append("## Broken promises")
        L.append("")
        L += [f"- {p}" for p in problems]
    else:
        L.append("No promise was broken: after every kill the database's name held the "
                 "original or a sound copy, every copy present was sound, every second run "
                 "succeeded and left nothing but its two files.")
    return "\n".join(L) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--jet", default="build/bin/jet")
    p.add_argument("--size", type=int, default=223, help="MB (default 223)")
    p.add_argument("--kills", type=int, default=40)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work", default=None)
    p.add_argument("--oracle", default=os.path.join("..", "shared", "oracle"))
    p.add_argument("--engine", default="unknown")
    p.add_argument("--out", default=os.path.join("bench", "crash.md"))
    args = p.parse_args()
    reader = os.path.join(args.oracle, "reader.sh")
    if not os.path.exists(reader):
        sys.exit(f"crash: {reader} not found (--oracle DIR)")
    jet = os.path.abspath(args.jet)
    work = args.work or os.path.join(os.environ.get("TMPDIR", "/tmp"), "quelda-crash")
    os.makedirs(work, exist_ok=True)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import bench  # the benchmark's way of making large databases
    original, made = bench.make_database(jet, args.size * MB, work, "jet4", ".mdb")
    if not original:
        sys.exit(f"crash: no database: {made}")
    judge = Judge(jet, os.path.abspath(reader), original)
    rng = random.Random(args.seed)
    rows = []
    for command in ("repair", "compact"):
        for mode in ("unnamed", "named"):
            r = run_case(jet, judge, original, work, command, mode, args.kills, rng)
            print(f"jet {command}, {mode} new files: {r['left_after_kill']} of {r['kills']} kills "
                  f"left a temporary file, {r['left_after_rerun']} after the second run, "
                  f"{len(r['problems'])} problems", flush=True)
            rows.append(r)
    with open(args.out, "w") as f:
        f.write(report(rows, args, os.path.getsize(original), made.split(": ", 1)[-1],
                       judge.judged(), args.engine))
    os.remove(original)
    print(f"{args.out} written")
    return 1 if any(r["problems"] for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
