#!/usr/bin/env python3
"""Measures `jet compact` and `jet check` against `cp` and `mdb-export` of
every table, on databases of growing size, Jet 4 and ACE, side by side in
one run; and conversions (`jet compact --format`) against plain compactions
of the same file: each Jet 4 database to Jet 3, its Jet 3 copy back to Jet 4,
and to ACE 12 and ACE 14.

Run through bench/run.sh, which builds the program first. Writes
bench/results.md (medians, spread, ratios, targets) and bench/results.png.

Databases come from make_database(): `jet create` when the program has it,
otherwise the interim set, the largest files of ../shared/corpus, noted in
the results as such (the sizes above the corpus's await `jet create`).
"""

import argparse
import datetime
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.normpath(os.path.join(ROOT, "..", "shared", "corpus"))
MB = 1 << 20

# Target sizes: 10 MB, 224 MB and 1.1 GB (the calibration lands a few per cent
# short: about 220 MB and above 1 GB), and near Jet's 2 GB ceiling with --huge.
SIZES = [10 * MB, 224 * MB, 1100 * MB]
HUGE = 1900 * MB
# The formats of the series: `jet create`'s "format" and how the results
# name it. ACE 14 files take Access 2010's default sort order (General).
FORMATS = [("jet4", "Jet 4", ".mdb"), ("ace14", "ACE 14", ".accdb")]
# Below this a process's fixed start-up memory (a few MB) swamps the share of the file.
SMALL = 64 * MB
# The tools measured, in the order of the tables.
NAMES = ["cp", "read", "cp + flush", "compact floor", "jet compact", "jet compact, one thread",
         "jet check", "mdb-export"]
# Targets against the floors, for databases of 200 MB and more.
COMPACT_FLOOR_TARGET, CHECK_READ_TARGET = 1.5, 3.0
# Peak memory of compaction and of the check, for databases of 200 MB and
# more: at most this share of the file.
MEMORY_SHARE_TARGET = 0.10

# Measured besides the series: jet check against mdb-export on the largest
# corpus file is one of the reader's targets.
CORPUS_LARGEST = "bloated/bloated-v2000-c.mdb"
# The series when the program has no `jet create`: corpus files, smallest to
# largest, so the growth columns still span a range of sizes.
INTERIM = ["jet4/testV2000.mdb", "bloated/bloated-v2000-a.mdb", "bloated/bloated-v2003-b.mdb",
           "bloated/bloated-v2000-c.mdb"]


def jet_has(jet, command):
    out = subprocess.run([jet, "--help"], capture_output=True, text=True).stdout
    return f"  jet {command} " in out


def describe(rows, seed=1, fmt="jet4"):
    """A description for `jet create` in format fmt: an order table with the
    common column types and index kinds, aged as real use ages a file (rows
    deleted, long values rewritten at other lengths, a table dropped)."""
    return {
        "format": fmt,
        "tables": [
            {
                "name": "Orders",
                "columns": [
                    {"name": "ID", "type": "autonumber"},
                    {"name": "Code", "type": "text", "size": 20, "sequence": True, "prefix": "ORD-"},
                    {"name": "Customer", "type": "text", "size": 50, "charset": "latin1"},
                    {"name": "Placed", "type": "datetime"},
                    {"name": "Quantity", "type": "integer", "min": 1, "max": 500},
                    {"name": "Price", "type": "currency"},
                    {"name": "Weight", "type": "double", "null_fraction": 0.1},
                    {"name": "Paid", "type": "boolean"},
                    {"name": "Notes", "type": "memo", "length": [0, 1500], "null_fraction": 0.2},
                ],
                "indexes": [
                    {"name": "PrimaryKey", "columns": ["ID"], "primary": True},
                    {"name": "Code", "columns": ["Code"], "unique": True},
                    {"name": "CustomerPlaced", "columns": ["Customer", "Placed"]},
                    {"name": "PlacedDesc", "columns": [{"name": "Placed", "descending": True}]},
                ],
                "generate": rows,
                "seed": seed,
                "delete_fraction": 0.3,
                "rewrite_long_values": 0.2,
            },
            {
                "name": "Scratch",
                "columns": [{"name": "ID", "type": "long", "sequence": True},
                            {"name": "Blob", "type": "ole", "length": [100, 4000]}],
                "indexes": [{"name": "ID", "columns": ["ID"]}],
                "generate": max(1, rows // 20),
                "seed": seed + 1,
                "dropped": True,
            },
        ],
    }


def jet_create(jet, rows, path, work, fmt):
    desc = os.path.join(work, "description.json")
    with open(desc, "w") as f:
        json.dump(describe(rows, fmt=fmt), f, indent=1)
    if os.path.exists(path):
        os.remove(path)
    r = subprocess.run([jet, "create", desc, path], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"jet create failed: {r.stderr.strip()}")
    return r.stdout.strip()


def make_database(jet, target, work, fmt="jet4", ext=".mdb"):
    """The database of about `target` bytes in format fmt to measure: (path,
    how it was made), or (None, reason) when it cannot be made. The one place
    to change when the way of making test databases changes."""
    path = os.path.join(work, f"db-{target // MB}MB-{fmt}{ext}")
    if jet_has(jet, "create"):
        # Calibrate the row count on a small file, then scale to the target.
        probe_rows = 2000
        jet_create(jet, probe_rows, path, work, fmt)
        per_row = max(1.0, os.path.getsize(path) / probe_rows)
        made = jet_create(jet, max(1, int(target / per_row)), path, work, fmt)
        return path, "jet create: " + made.split(": ", 1)[-1]
    return None, "awaits `jet create`"


def corpus_databases(work, rels):
    out = []
    for rel in rels:
        src = os.path.join(CORPUS, rel)
        if os.path.exists(src):
            dst = os.path.join(work, os.path.basename(rel))
            shutil.copyfile(src, dst)
            out.append((dst, f"corpus {rel}"))
    return out


def run_timed(argv, cpus):
    """Runs argv; returns (seconds, exit status)."""
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                        (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(devnull)
    return elapsed, os.waitstatus_to_exitcode(status)


def run_peak_rss(argv, cpus, work):
    """Peak resident memory of argv and the children it waits for, in bytes,
    as /usr/bin/time reports it. (Measured apart from the timed runs: a
    child spawned by this script would start with the script's own pages.)"""
    report = os.path.join(work, "rss.txt")
    wrapped = ["/usr/bin/time", "-f", "%M", "-o", report] + (
        ["taskset", "-c", cpus] if cpus else []) + argv
    subprocess.run(wrapped, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


# The conversions measured, each against the plain compaction of its source.
CONVERSIONS = [("jet convert to jet3", "jet compact"), ("jet convert to jet4", "jet compact jet3")]
# ... and upward to ACE, each against the plain compaction of the Jet 4 source.
ACE_CONVERSIONS = ["jet convert to ace12", "jet convert to ace14"]


def tools(jet, db, work, jet3_copy=None):
    """name -> (argv, cleanup before each run). With jet3_copy (db converted
    to Jet 3), also the conversions and the Jet 3 copy's plain compaction."""
    ext = os.path.splitext(db)[1]
    out, copy = os.path.join(work, "out" + ext), os.path.join(work, "copy" + ext)

    def clear(path):
        return lambda: os.path.exists(path) and os.remove(path)

    export_all = ('mdb-tables -S -1 "$1" | while IFS= read -r t; do '
                  'mdb-export "$1" "$t" >/dev/null 2>&1 || exit 1; done')
    # The floors: a flushed copy of the source, and what compaction cannot
    # do without (read the source once, write a file of the output's size
    # and flush it). The output is the one the warm-up compaction left.
    kept = os.path.join(work, "kept" + ext)
    flushed_copy = 'cp "$1" "$2" && sync "$2"'
    floor = 'cat "$1" >/dev/null && cp "$2" "$3" && sync "$3"'
    ts = {
        "cp": (["cp", db, copy], clear(copy)),
        "read": (["bash", "-c", 'cat "$1" >/dev/null', "read", db], lambda: None),
        "cp + flush": (["bash", "-c", flushed_copy, "floor", db, copy], clear(copy)),
        "compact floor": (["bash", "-c", floor, "floor", db, kept, copy], clear(copy)),
        "jet compact": ([jet, "compact", db, out], clear(out)),
        "jet compact, one thread": (["env", "JET_THREADS=1", jet, "compact", db, out], clear(out)),
        "jet check": ([jet, "check", db], lambda: None),
        "mdb-export": (["bash", "-c", export_all, "export", db], lambda: None),
    }
    if jet3_copy:
        conv = os.path.join(work, "converted.mdb")
        ts["jet convert to jet3"] = ([jet, "compact", "--format", "jet3", db, conv], clear(conv))
        ts["jet compact jet3"] = ([jet, "compact", jet3_copy, conv], clear(conv))
        ts["jet convert to jet4"] = ([jet, "compact", "--format", "jet4", jet3_copy, conv],
                                     clear(conv))
        accdb = os.path.join(work, "converted.accdb")
        for name in ACE_CONVERSIONS:
            ts[name] = ([jet, "compact", "--format", name.split()[-1], db, accdb], clear(accdb))
    return ts


def jet3_copy_of(jet, db, work):
    """db converted to Jet 3 (not timed), or None when it cannot be."""
    path = os.path.join(work, "jet3-copy.mdb")
    if os.path.exists(path):
        os.remove(path)
    r = subprocess.run([jet, "compact", "-q", "--format", "jet3", db, path], capture_output=True,
                       text=True)
    if r.returncode != 0:
        print(f"bench: note: no Jet 3 copy of {db}, conversions not measured: {r.stderr.strip()}",
              flush=True)
        return None
    return path


def measure(jet, db, work, runs, cpus):
    with open(db, "rb") as f:  # warm the cache
        while f.read(1 << 24):
            pass
    convertible = jet_has(jet, "compact") and db.endswith(".mdb")  # Jet 4: converted too
    ts = tools(jet, db, work, jet3_copy_of(jet, db, work) if convertible else None)
    times = {name: [] for name in ts}
    peak, status = {}, {}
    # The compaction floor writes a file of the compacted size: the output
    # of one compaction, kept aside.
    ext = os.path.splitext(db)[1]
    out, kept = os.path.join(work, "out" + ext), os.path.join(work, "kept" + ext)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([jet, "compact", db, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.path.exists(out):
        os.replace(out, kept)
    # The first round warms up and measures memory; the others are timed.
    # The tools take turns so drift in the machine spreads over all of them.
    for name, (argv, clear) in ts.items():
        clear()
        peak[name] = run_peak_rss(argv, cpus, work)
    for _ in range(runs):
        for name, (argv, clear) in ts.items():
            clear()
            t, status[name] = run_timed(argv, cpus)
            times[name].append(t)
    out = os.path.join(work, "out" + os.path.splitext(db)[1])  # from the last compaction
    compacted = os.path.getsize(out) if os.path.exists(out) else 0
    return times, peak, status, compacted


def summary(values):
    med = statistics.median(values)
    return med, min(values), max(values)


def fmt_s(x):
    return f"{x * 1000:.1f} ms" if x < 1 else f"{x:.2f} s"


def fmt_mb(b):
    return f"{b / MB:.1f} MB"


def slope(points):
    """Least-squares exponent b of y = a x^b."""
    pts = [(math.log(x), math.log(y)) for x, y in points if x > 0 and y > 0]
    if len(pts) < 2:
        return None
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    den = sum((p[0] - mx) ** 2 for p in pts)
    return None if den == 0 else sum((p[0] - mx) * (p[1] - my) for p in pts) / den


def machine_header(args):
    return (f"Written by `bench/run.sh` on {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC: "
            f"{platform.machine()}, {len(os.sched_getaffinity(0))} of {os.cpu_count()} CPUs usable"
            f"{', tools pinned to CPUs ' + args.cpus if args.cpus else ''}, Linux {platform.release()}, "
            f"commit {git_commit()}.")


def report(rows, missing, args, header):
    write_results(rows, missing, header, os.path.join(args.out, "results.md"))
    plot(rows, os.path.join(args.out, "results.png"))


def write_results(rows, missing, header, path_md):
    names = NAMES
    L = []
    L.append("# Benchmark results\n")
    L.append(f"{header} Medians of warm-cache runs after one warm-up round (which measures "
             "memory); the tools take turns within each round. Spread is ± half of "
             "(max - min) / median. Raw measurements: results.json.\n")
    if missing:
        L.append("Not measured: " + "; ".join(f"{fmt_mb(s)} ({why})" for s, why in missing) +
                 ". Until then the databases are the largest corpus files, which are small: at "
                 "these sizes process start-up weighs on every ratio.\n")
    L.append("![time and memory against size](results.png)\n")

    L.append("## Time\n")
    L.append("| database | size | runs | " + " | ".join(names) + " |")
    L.append("|---|---:|---:|" + "---:|" * len(names))
    for r in rows:
        cells = []
        for n in names:
            if n not in r["times"]:
                cells.append("-")
                continue
            med, lo, hi = summary(r["times"][n])
            cells.append(f"{fmt_s(med)} ±{100 * (hi - lo) / med / 2:.0f}%")
        L.append(f"| {r['label']} | {fmt_mb(r['size'])} | {r['runs']} | " + " | ".join(cells) + " |")

    L.append("\n`cp + flush` copies the source and flushes the copy to disk; `compact floor` "
             "reads the source once (`cat > /dev/null`) and writes a file of the compacted "
             "output's size, flushed (`cp` + `sync`): the work no compaction can avoid. "
             "Reading the file, the floor of `jet check`, is the `cat` of the floor, measured "
             "alone beside it. `jet compact` runs as it does by default (`JET_THREADS` unset: one "
             "thread per CPU it is pinned to, for a source of 32 MB or more), `jet compact, one "
             "thread` on one (`JET_THREADS=1`).\n")
    L.append("## Against the floors\n")
    L.append("| database | compact / floor | compact, one thread / floor | compact / flushed copy | "
             "check / read | read (cat) |")
    L.append("|---|---:|---:|---:|---:|---:|")
    for r in rows:
        med = r["med"]
        if "compact floor" not in med:
            continue
        one = med.get("jet compact, one thread")
        one_ratio = "-" if one is None else f"{one / med['compact floor']:.2f}"
        L.append(f"| {r['label']} | {med['jet compact'] / med['compact floor']:.2f} | {one_ratio} | "
                 f"{med['jet compact'] / med['cp + flush']:.2f} | "
                 f"{med['jet check'] / med['read']:.1f} | {fmt_s(med['read'])} |")

    L.append("\n## Ratios and memory\n")
    L.append("| database | compact / cp | compact / mdb-export | check / mdb-export | "
             "compact peak RSS | check peak RSS | mdb-export peak RSS | compacted size |")
    L.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        med, rss, size = r["med"], r["rss"], r["size"]
        L.append(f"| {r['label']} | {med['jet compact'] / med['cp']:.1f} | "
                 f"{med['jet compact'] / med['mdb-export']:.2f} | "
                 f"{med['jet check'] / med['mdb-export']:.2f} | "
                 f"{fmt_mb(rss['jet compact'])} ({100 * rss['jet compact'] / size:.0f}% of file) | "
                 f"{fmt_mb(rss['jet check'])} ({100 * rss['jet check'] / size:.0f}%) | "
                 f"{fmt_mb(rss['mdb-export'])} | {fmt_mb(r['compacted'])} |")

    conv_rows = [r for r in rows if all(c in r["med"] and b in r["med"] for c, b in CONVERSIONS)]
    if conv_rows:
        L.append("\n## Conversion\n")
        L.append("Each database converted to Jet 3 (`jet compact --format jet3`) against its plain "
                 "compaction, and its Jet 3 copy (made before timing) converted back to Jet 4 "
                 "against the plain compaction of that copy.\n")
        L.append("| database | compact | to jet3 | ratio | compact of the Jet 3 copy | to jet4 | "
                 "ratio | to jet3 peak RSS | to jet4 peak RSS |")
        L.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for r in conv_rows:
            m, rss = r["med"], r["rss"]
            L.append(f"| {r['label']} | {fmt_s(m['jet compact'])} | {fmt_s(m['jet convert to jet3'])} | "
                     f"{m['jet convert to jet3'] / m['jet compact']:.2f} | "
                     f"{fmt_s(m['jet compact jet3'])} | {fmt_s(m['jet convert to jet4'])} | "
                     f"{m['jet convert to jet4'] / m['jet compact jet3']:.2f} | "
                     f"{fmt_mb(rss['jet convert to jet3'])} | {fmt_mb(rss['jet convert to jet4'])} |")

    ace_rows = [r for r in rows if all(c in r["med"] for c in ACE_CONVERSIONS)]
    if ace_rows:
        L.append("\n## Conversion to ACE\n")
        L.append("Each database converted to ACE 12 and to ACE 14 (`jet compact --format ace12`, "
                 "`ace14`) against its plain compaction.\n")
        L.append("| database | compact | to ace12 | ratio | to ace14 | ratio | to ace14 peak RSS |")
        L.append("|---|---:|---:|---:|---:|---:|---:|")
        for r in ace_rows:
            m, rss = r["med"], r["rss"]
            L.append(f"| {r['label']} | {fmt_s(m['jet compact'])} | "
                     f"{fmt_s(m['jet convert to ace12'])} | "
                     f"{m['jet convert to ace12'] / m['jet compact']:.2f} | "
                     f"{fmt_s(m['jet convert to ace14'])} | "
                     f"{m['jet convert to ace14'] / m['jet compact']:.2f} | "
                     f"{fmt_mb(rss['jet convert to ace14'])} |")

    L.append("\n## How the databases were made\n")
    for r in rows:
        L.append(f"- {r['label']}: {r['how']}")
    if any(r["how"].startswith("jet create") for r in rows):
        L.append("\n`jet create` from `describe()` in bench/bench.py, once as Jet 4 and once as "
                 "ACE 14 (the General sort order of Access 2010+): an Orders table (autonumber "
                 "key, text, date, integer, currency, double, boolean and memo columns; primary, "
                 "unique, two-column and descending indexes) with 30% of its rows deleted and 20% "
                 "of its long values rewritten, and a dropped Scratch table of OLE values. The row "
                 "count is calibrated on a small file to reach each size.")

    L.append("\n## Growth\n")
    L.append("The exponent fits time = c · size^k over a format's series (1 is linear).\n")
    for fname, srows in series_by_format(rows):
        if len(srows) < 2:
            L.append(f"{fname}: needs at least two databases.\n")
            continue
        a, b = srows[0], srows[-1]
        L.append(f"{fname}: from {fmt_mb(a['size'])} to {fmt_mb(b['size'])}, "
                 f"{b['size'] / a['size']:.1f} times the size.\n")
        L.append("| tool | time growth | exponent k | peak RSS growth |")
        L.append("|---|---:|---:|---:|")
        for n in names:
            if any(n not in r["med"] for r in srows):  # not measured in an older run
                continue
            k = slope([(r["size"], r["med"][n]) for r in srows])
            L.append(f"| {n} | {b['med'][n] / a['med'][n]:.1f}× | "
                     f"{'-' if k is None else f'{k:.2f}'} | {b['rss'][n] / a['rss'][n]:.1f}× |")
        L.append("")

    L.append("\n## Targets\n")
    srows = [r for r in rows if r["series"]]
    big = [r for r in srows if r["size"] >= 200 * MB]
    largest_corpus = [r for r in rows if r["how"] == f"corpus {CORPUS_LARGEST}"]
    L.append("| target | result |")
    L.append("|---|---|")
    for r in big:
        q = r["med"]["jet compact"] / r["med"]["cp"]
        L.append(f"| compact ≤ 3 × cp, {r['label']} | {'met' if q <= 3 else 'MISSED'}: {q:.1f} × |")
    if not big:
        L.append("| compact ≤ 3 × cp on a database of 200 MB or more | not measured: no such database "
                 "yet (awaits `jet create`) |")
    for r in big:
        if "compact floor" not in r["med"]:
            continue
        q = r["med"]["jet compact"] / r["med"]["compact floor"]
        L.append(f"| compact ≤ {COMPACT_FLOOR_TARGET} × its floor, {r['label']} | "
                 f"{'met' if q <= COMPACT_FLOOR_TARGET else 'MISSED'}: {q:.2f} × |")
        q = r["med"]["jet check"] / r["med"]["read"]
        L.append(f"| check ≤ {CHECK_READ_TARGET:g} × reading the file, {r['label']} | "
                 f"{'met' if q <= CHECK_READ_TARGET else 'MISSED'}: {q:.1f} × |")
    for r in rows:
        q = r["med"]["jet compact"] / r["med"]["mdb-export"]
        L.append(f"| compact faster than mdb-export, {r['label']} | "
                 f"{'met' if q < 1 else 'MISSED'}: {q:.2f} × |")
    for r in (largest_corpus + big):
        q = r["med"]["jet check"] / r["med"]["mdb-export"]
        L.append(f"| check faster than mdb-export, {r['label']} | "
                 f"{'met' if q < 1 else 'MISSED'}: {q:.2f} × |")
    for fname, frows in series_by_format(rows):
        k = slope([(r["size"], r["med"]["jet compact"]) for r in frows])
        if k is not None:
            L.append(f"| compact time grows linearly or as n log n, {fname} | "
                     f"{'met' if k <= 1.15 else 'MISSED'}: exponent {k:.2f} |")
    for r in conv_rows:
        for conv, base in CONVERSIONS:
            q = r["med"][conv] / r["med"][base]
            L.append(f"| {conv.split(' ', 1)[1]} ≤ 2 × {base.split(' ', 1)[1]}, {r['label']} | "
                     f"{'met' if q <= 2 else 'MISSED'}: {q:.2f} × |")
    for r in rows:
        share = r["rss"]["jet compact"] / r["size"]
        verdict = ("met" if share < 0.25 else "MISSED") if r["size"] >= SMALL else "not meaningful below 64 MB"
        L.append(f"| compact peak memory < 1/4 of the file, {r['label']} | {verdict}: {100 * share:.0f}% |")
    for r in big:
        for name, what in (("jet compact", "compact"), ("jet check", "check")):
            share = r["rss"][name] / r["size"]
            L.append(f"| {what} peak memory ≤ {100 * MEMORY_SHARE_TARGET:.0f}% of the file, "
                     f"{r['label']} | {'met' if share <= MEMORY_SHARE_TARGET else 'MISSED'}: "
                     f"{100 * share:.1f}% |")
    if rows and max(r["size"] for r in rows) < SMALL:
        L.append("\nOn files this small the fixed cost of starting a process (a few milliseconds, "
                 "and a few MB of resident memory) dominates: the memory and speed targets are "
                 "meant for the large databases that `jet create` will make.")
    with open(path_md, "w") as f:
        f.write("\n".join(L) + "\n")


def format_of(r):
    """The format a measured row's database was created in, or None for a
    corpus file (results written before ACE was measured hold Jet 4 only)."""
    if not r["series"]:
        return None
    return r.get("format", "Jet 4")


def series_by_format(rows):
    """[(format, its created rows by size)] in the order of FORMATS."""
    out = []
    for _, fname, _ in FORMATS:
        frows = sorted((r for r in rows if format_of(r) == fname), key=lambda r: r["size"])
        if frows:
            out.append((fname, frows))
    return out


def git_commit():
    r = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                       text=True)
    return r.stdout.strip() or "unknown"


def plot(rows, path_png):
    """Two log-log panels, time and peak memory against size, drawn with
    ImageMagick (no plotting library needed)."""
    names = ["cp", "compact floor", "jet compact", "jet check", "mdb-export"]
    colors = {"cp": "#777777", "compact floor": "#ff9896", "jet compact": "#d62728", "jet check": "#1f77b4",
              "mdb-export": "#2ca02c", "size / 4": "#bbbbbb"}
    W, H, pw, ph, top, left = 1160, 520, 430, 360, 60, 80
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    mvg = [f"font '{font}'" if os.path.exists(font) else "", "font-size 13"]

    def panel(x0, title, ylabel, series):
        xs = [x for lines in series.values() for _, pts in lines for x, _ in pts]
        ys = [y for lines in series.values() for _, pts in lines for _, y in pts if y > 0]
        lx0, lx1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
        ly0, ly1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
        lx1 = max(lx1, lx0 + 1)
        ly1 = max(ly1, ly0 + 1)

        def px(x):
            return x0 + (math.log10(x) - lx0) / (lx1 - lx0) * pw

        def py(y):
            return top + ph - (math.log10(y) - ly0) / (ly1 - ly0) * ph

        mvg.append("stroke none fill black")
        mvg.append(f"text {x0 + pw / 2 - 90},{top - 25} '{title}'")
        mvg.append(f"text {x0 + pw / 2 - 50},{top + ph + 40} 'database size (MB)'")
        mvg.append(f"text {x0 - 70},{top - 8} '{ylabel}'")
        mvg.append(f"stroke black fill none rectangle {x0},{top} {x0 + pw},{top + ph}")
        for e in range(lx0, lx1 + 1):
            x = round(px(10 ** e))  # on a pixel, not across two
            mvg.append(f"stroke #dddddd stroke-width 1 line {x},{top} {x},{top + ph}")
            mvg.append(f"stroke none fill black text {x - 12},{top + ph + 18} '{10 ** e:g}'")
        for e in range(ly0, ly1 + 1):
            y = round(py(10 ** e))
            mvg.append(f"stroke #dddddd stroke-width 1 line {x0},{y} {x0 + pw},{y}")
            mvg.append(f"stroke none fill black text {x0 - 60},{y + 4} '{10 ** e:g}'")
        for i, (name, lines) in enumerate(series.items()):
            c = colors[name]
            for dashed, pts in lines:
                pts = [(x, y) for x, y in pts if y > 0]
                mvg.append("push graphic-context")
                if dashed:
                    mvg.append("stroke-dasharray 7 4")
                for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
                    mvg.append(f"stroke {c} stroke-width 2 line {px(xa)},{py(ya)} {px(xb)},{py(yb)}")
                mvg.append("pop graphic-context")
                for x, y in pts:
                    mvg.append(f"stroke none fill {c} circle {px(x)},{py(y)} {px(x) + 3},{py(y)}")
            mvg.append(f"stroke-width 1 stroke none fill {c} rectangle {x0 + 10},{top + 10 + 18 * i} "
                       f"{x0 + 22},{top + 22 + 18 * i}")
            mvg.append(f"fill black text {x0 + 28},{top + 21 + 18 * i} '{name}'")
        # Line styles: one per format.
        for k, (fname, _) in enumerate(by_format):
            y = top + ph - 14 - 18 * (len(by_format) - 1 - k)
            mvg.append("push graphic-context")
            if k:
                mvg.append("stroke-dasharray 7 4")
            mvg.append(f"stroke black stroke-width 2 line {x0 + pw - 110},{y - 4} {x0 + pw - 80},{y - 4}")
            mvg.append("pop graphic-context")
            mvg.append(f"stroke none fill black text {x0 + pw - 72},{y} '{fname}'")

    # Per tool, one line per format: solid for the first, dashed for the others.
    by_format = series_by_format(rows)
    t_series = {n: [(k > 0, [(r["size"] / MB, r["med"][n]) for r in frows])
                    for k, (_, frows) in enumerate(by_format)] for n in names}
    m_series = {n: [(k > 0, [(r["size"] / MB, r["rss"][n] / MB) for r in frows])
                    for k, (_, frows) in enumerate(by_format)] for n in names}
    every = sorted((r for r in rows if r["series"]), key=lambda r: r["size"])
    m_series["size / 4"] = [(False, [(r["size"] / MB, r["size"] / 4 / MB) for r in every])]
    panel(left, "time, median of warm runs", "seconds", t_series)
    panel(left + pw + 140, "peak resident memory", "MB", m_series)
    # Inline: Debian's ImageMagick policy refuses to read drawing files ("@file").
    subprocess.run(["convert", "-size", f"{W}x{H}", "xc:white", "-draw",
                    "\n".join(l for l in mvg if l), path_png], check=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--jet", required=True, help="the jet program")
    p.add_argument("--runs", type=int, default=5, help="measured runs per tool (default 5)")
    p.add_argument("--huge", action="store_true", help="also a 1.9 GB database")
    p.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "quelda-bench"),
                   help="folder for the databases (needs twice the largest size free)")
    p.add_argument("--cpus", default="", help="pin every tool to these CPUs (taskset list, e.g. 0,1)")
    p.add_argument("--out", default=os.path.join(ROOT, "bench"), help="where results go")
    p.add_argument("--report-only", action="store_true",
                   help="rewrite results.md and results.png from results.json, measuring nothing")
    args = p.parse_args()
    raw = os.path.join(args.out, "results.json")
    if args.report_only:
        with open(raw) as f:
            saved = json.load(f)
        args.runs, args.cpus = saved["runs"], saved["cpus"]
        report(saved["rows"], [tuple(m) for m in saved["missing"]], args, saved["header"])
        return
    os.makedirs(args.work, exist_ok=True)

    sizes = SIZES + ([HUGE] if args.huge else [])
    dbs, missing = [], []  # dbs: (path, how, format name or None)
    for fmt, fname, ext in FORMATS:
        for s in sizes:
            path, how = make_database(args.jet, s, args.work, fmt, ext)
            if path:
                dbs.append((path, how, fname))
            elif fmt == FORMATS[0][0]:
                missing.append((s, how))
    if missing and not dbs:
        dbs = [(p, how, None) for p, how in corpus_databases(args.work, INTERIM)]
    series = set(p for p, _, fname in dbs if fname)
    if not any(how == f"corpus {CORPUS_LARGEST}" for _, how, _ in dbs):
        dbs += [(p, how, None) for p, how in corpus_databases(args.work, [CORPUS_LARGEST])]
    if not dbs:
        sys.exit("bench: no databases to measure (no `jet create`, no corpus)")

    rows = []
    for path, how, fname in dbs:
        size = os.path.getsize(path)
        # Small files take milliseconds: more runs steady their medians.
        runs = 3 * args.runs if size < SMALL else args.runs
        print(f"bench: {how}, {fmt_mb(size)}, {runs} runs", flush=True)
        times, peak, status, compacted = measure(args.jet, path, args.work, runs, args.cpus)
        for name, rc in status.items():
            if rc != 0:
                print(f"bench: note: {name} exited {rc} on {path}", flush=True)
        label = (os.path.basename(how.split(" ", 1)[1]) if how.startswith("corpus")
                 else f"{fname or 'created'} {fmt_mb(size)}")
        rows.append({"label": label, "how": how, "series": path in series, "format": fname,
                     "size": size,
                     "runs": runs, "times": times, "rss": peak,
                     "med": {n: statistics.median(v) for n, v in times.items()},
                     "compacted": compacted})
        for name in times:
            print(f"  {name:12} {fmt_s(statistics.median(times[name])):>10}  peak {fmt_mb(peak[name])}",
                  flush=True)
    rows.sort(key=lambda r: r["size"])
    header = machine_header(args)
    with open(raw, "w") as f:
        json.dump({"header": header, "runs": args.runs, "cpus": args.cpus, "missing": missing,
                   "rows": rows}, f, indent=1)
    report(rows, missing, args, header)
    leftovers = [os.path.join(args.work, n + ext) for n in ("out", "copy", "kept")
                 for _, _, ext in FORMATS]
    leftovers += [os.path.join(args.work, n) for n in
                  ("converted.mdb", "converted.accdb", "jet3-copy.mdb")]
    for path in [p for p, _, _ in dbs] + leftovers:
        if os.path.exists(path):
            os.remove(path)
    print(f"bench: wrote {os.path.join(args.out, 'results.md')} and results.png")


if __name__ == "__main__":
    main()
