#!/usr/bin/env python3
"""Writes the salvage report (markdown) from the case lines salvage_bench
prints: per damage kind, how many cases compacted, the rows kept of the rows
on undamaged pages (target 100%), the rows recovered from damaged pages, and
then every case that broke a promise, grouped by what broke."""
import argparse
import collections
import re
import sys

FIELDS = ("file kind seed outcome undamaged kept damaged identical changed "
          "repaired seconds what failures renamed user_rows user_same").split()

KIND_ORDER = [
    "data page", "long-value page", "index leaf", "index node", "index entry", "table definition",
    "definition continuation", "usage map", "catalog definition", "catalog data page",
    "catalog usage map", "truncation", "row offset", "row length",
    "long-value chain broken", "long-value chain loop", "header fields", "header page",
    "catalog data pages",
]
# The damage a rebuilt header or catalog answers.
RECOVERY_KINDS = ["header page", "catalog definition", "catalog data page", "catalog data pages"]


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < len(FIELDS):
                parts += [""] * (len(FIELDS) - len(parts))
            c = dict(zip(FIELDS, parts))
            for k in ("seed", "undamaged", "kept", "damaged", "identical", "changed", "repaired",
                      "renamed", "user_rows", "user_same"):
                c[k] = int(c[k] or 0)
            c["seconds"] = float(c["seconds"] or 0)
            c["failures"] = [x for x in c["failures"].split(" || ") if x]
            cases.append(c)
    return cases


FORMATS = ["Jet 3", "Jet 4", "ACE"]


def format_of(path):
    if path.endswith(".accdb"):
        return "ACE"
    return "Jet 3" if path.startswith("jet3/") else "Jet 4"


def pct(a, b):
    return "-" if b == 0 else f"{100.0 * a / b:.1f}%"


def shape(failure):
    """A failure with its numbers and names taken out, to group alike ones."""
    s = failure.split(", e.g. ")[0]
    s = re.sub(r'"[^"]*"', '"…"', s)
    s = re.sub(r"\b(table|index) [A-Za-z0-9_]+", r"\1 …", s)
    s = re.sub(r"\d+", "N", s)
    return s[:160]


UNDELETE_FIELDS = "file deleter deleted back undeleted without clean seconds error".split()


def write_undelete(out, path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            parts += [""] * (len(UNDELETE_FIELDS) - len(parts))
            r = dict(zip(UNDELETE_FIELDS, parts))
            for k in ("deleted", "back", "undeleted", "without", "clean"):
                r[k] = int(r[k] or 0)
            rows.append(r)
    out("## Deleted rows brought back (`--undelete`)\n\n")
    out("Each corpus file is compacted; a third of the rows of each user table is then deleted "
        "from the compacted copy, which is compacted again with and without `--undelete`. "
        "*slots*: every third live row's slot marked deleted, its bytes left as they are (as "
        "Jackcess deletes), in any format; *jackcess*: `../shared/oracle/oracle.sh mutate` "
        "(Jackcess deletes about a third of the rows, cascades included, grows the Memo values "
        "of another third and adds rows; it writes no Jet 3). *Deleted* counts the rows whose "
        "key is gone from the table; *back* those of them in the table's *(deleted rows)* "
        "table, identical as mdb-reader reads them; *undeleted* every row of those tables (old "
        "versions of updated rows come back too, as rows the file holds marked deleted); "
        "*without* the rows such tables hold without the option (must be 0).\n\n")
    out("| deleter | files | refused | deleted | back identical | undeleted | without | "
        "not clean |\n|---|---|---|---|---|---|---|---|\n")
    for deleter in ("slots", "jackcess"):
        rs = [r for r in rows if r["deleter"] == deleter]
        ok = [r for r in rs if not r["error"]]
        d = sum(r["deleted"] for r in ok)
        b = sum(r["back"] for r in ok)
        out(f"| {deleter} | {len(rs)} | {len(rs) - len(ok)} | {d} | {b} ({pct(b, d)}) | "
            f"{sum(r['undeleted'] for r in ok)} | {sum(r['without'] for r in ok)} | "
            f"{sum(1 for r in ok if not r['clean'])} |\n")
    short = [r for r in rows if not r["error"] and r["deleted"] and r["back"] * 10 < r["deleted"] * 9]
    if short:
        out("\nFiles below nine tenths: " + ", ".join(
            f"`{r['file']}` ({r['deleter']}: {r['back']}/{r['deleted']})" for r in short) + ".\n")
    errors = collections.Counter(r["error"].split(":")[0] for r in rows if r["error"])
    if errors:
        out("\nRefused: " + ", ".join(f"{n}× {e}" for e, n in errors.most_common()) + ".\n")
    out("\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tsv")
    ap.add_argument("--seeds", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--seconds", type=int, default=0)
    ap.add_argument("--engine", default="")
    ap.add_argument("--undelete", default="", help="the lines of salvage_bench --undelete")
    a = ap.parse_args()
    cases = read_cases(a.tsv)
    run = [c for c in cases if c["outcome"] != "n/a"]
    files = sorted({c["file"] for c in cases})
    out = sys.stdout.write

    out("# Salvage: fault injection over the corpus\n\n")
    out("Written by `bench/salvage.sh`. Every corpus file, every damage kind, seeds 1.."
        f"{a.seeds}: {len(run)} damaged copies of {len(files)} files "
        f"({len(cases) - len(run)} file/kind/seed triples had nothing of that kind to damage), "
        f"in {a.seconds} s with {a.jobs} jobs" +
        (f", engine at {a.engine}" if a.engine else "") + ".\n\n")
    out("Each damaged copy is compacted with `jet compact`; compaction must succeed, or give "
        "3049 only when the catalog itself is gone, never crash, hang or leave a partial output, "
        "and leave the source as it was; the output must pass `jet check` and both oracles "
        "(mdb-reader and mdbtools) must read it. Rows are compared as the oracles read them, "
        "per table, original against output. *Untouched* rows are those that depend on no "
        "damaged page (slot, overflow target, long-value rows), belong to no lost table "
        "(definition or catalog entry damaged) and refer to no lost object; every one of them "
        "must come through identical. The counts below are mdb-reader's; mdbtools' rows are "
        "held to the same rule and their shortfalls are listed with the other failures. "
        "3049 counts as a kept promise only when the damage destroyed every row of the catalog "
        "(and no live table definition was left to rebuild it from); a lost catalog definition "
        "is no excuse, since the catalog's rows are read through its standard definition. A "
        "table that comes back under a recovered name (*Recovered table N (page P)*) is "
        "compared with the original's table at page P, and the output must hold no table the "
        "original did not.\n\n")

    out("## Salvage rate per damage kind\n\n")
    out("| damage | cases | compacted | 3049 | failed promises | untouched rows kept | "
        "damaged rows recovered identical | damaged rows kept changed |\n")
    out("|---|---|---|---|---|---|---|---|\n")
    by_kind = collections.OrderedDict((k, []) for k in KIND_ORDER)
    for c in run:
        by_kind.setdefault(c["kind"], []).append(c)
    tot = collections.Counter()
    for kind, cs in by_kind.items():
        if not cs:
            out(f"| {kind} | 0 | | | | | | |\n")
            continue
        n = collections.Counter()
        for c in cs:
            n["cases"] += 1
            n[c["outcome"]] += 1
            n["bad"] += bool(c["failures"])
            for k in ("undamaged", "kept", "damaged", "identical", "changed"):
                n[k] += c[k]
        tot.update(n)
        out(f"| {kind} | {n['cases']} | {n['compacted']} | {n['3049']} | {n['bad']} | "
            f"{n['kept']}/{n['undamaged']} ({pct(n['kept'], n['undamaged'])}) | "
            f"{n['identical']}/{n['damaged']} ({pct(n['identical'], n['damaged'])}) | "
            f"{n['changed']} |\n")
    out(f"| **all** | {tot['cases']} | {tot['compacted']} | {tot['3049']} | {tot['bad']} | "
        f"{tot['kept']}/{tot['undamaged']} ({pct(tot['kept'], tot['undamaged'])}) | "
        f"{tot['identical']}/{tot['damaged']} ({pct(tot['identical'], tot['damaged'])}) | "
        f"{tot['changed']} |\n\n")
    out("A case counts under *failed promises* when anything above did not hold; its rows "
        "still count in the rates. *Damaged rows kept changed* are rows of damaged pages or "
        "values that came through in another form (a long value cut to its readable part).\n\n")

    out("## Header and catalog damage\n\n")
    out("What a new header or a rebuilt catalog brings back. *User rows* are the rows of the "
        "user's tables (not `MSys*`), in the output identical, under the table's own name or "
        "its recovered one; *renamed* counts the tables (system ones included) that came back "
        "under a recovered name because no catalog row named them any more.\n\n")
    out("| damage | format | cases | compacted | refused | failed promises | "
        "user rows back identical | tables renamed |\n")
    out("|---|---|---|---|---|---|---|---|\n")
    for kind in RECOVERY_KINDS:
        for fmt in FORMATS:
            cs = [c for c in by_kind.get(kind, []) if format_of(c["file"]) == fmt]
            n = collections.Counter()
            for c in cs:
                n["cases"] += 1
                n[c["outcome"]] += 1
                n["bad"] += bool(c["failures"])
                for k in ("user_rows", "user_same", "renamed"):
                    n[k] += c[k]
            refused = n["cases"] - n["compacted"]
            out(f"| {kind} | {fmt} | {n['cases']} | {n['compacted']} | {refused} | {n['bad']} | "
                f"{n['user_same']}/{n['user_rows']} ({pct(n['user_same'], n['user_rows'])}) | "
                f"{n['renamed']} |\n")
    out("\nWhat is lost: with page 0, its creation date (the catalog's MSysDb entry gives it back "
        "when it can), the database password and the page encoding's key when page 0 held the "
        "only copy (a page-encoded file whose header is gone stays 3343); with the catalog's "
        "data pages, the dates, flags and properties of the tables, queries and other objects "
        "whose entries were on them, and their names where the file keeps them nowhere else. "
        "Names come from the surest source there is (jet/compact/recover_names.h): the "
        "navigation pane's list MSysNavPaneObjectIDs (tables, queries, forms, reports, macros "
        "and modules, by id; not used when it lists itself at another page, as after a "
        "compaction by another program), the layout of Access's own tables (MSysAccessStorage, "
        "the navigation pane's groups, an earlier MSysCompactError), a relationship's index, "
        "the columns the relationships and the saved queries name; the engine's own tables, "
        "ACE's MSysComplexColumns and complex-type templates by their definitions. What nothing "
        "names comes back as *Recovered table N (page P)* and "
        "*Recovered query N*, ACE's tables of complex values and version-history templates "
        "named after their column and id where MSysComplexColumns' rows name them "
        "(*f_ID_column*, *MSysComplexTypeVH_ID*); relationships under the names "
        "MSysRelationships keeps; forms and the like the navigation pane does not list stay "
        "lost. *Tables renamed* counts the made-up names. A link's source lived in its catalog "
        "row alone: an ODBC link the navigation pane names (odbcLinkerTestV2007's Ordrar) is "
        "left out, a linked table of another database is lost. A navigation pane that is out "
        "of date names what it names: reader-V2016-withdeletedcol's gives the name Table1 to "
        "the copy Access left while changing Table1's design (the failed promises below). An "
        "ACE 16 file whose columns show nothing only version 16 has (no Large Number column) "
        "comes back as ACE 14, its version byte being on page 0 alone.\n\n")
    if a.undelete:
        write_undelete(out, a.undelete)
    out("## Failed promises, grouped\n\n")
    groups = collections.OrderedDict()
    for c in run:
        for f in c["failures"]:
            groups.setdefault(shape(f), []).append((c, f))
    if not groups:
        out("None.\n")
    for g, items in sorted(groups.items(), key=lambda kv: -len(kv[1])):
        kinds = collections.Counter(c["kind"] for c, _ in items)
        out(f"- **{len(items)}×** {g}  \n  kinds: " +
            ", ".join(f"{k} ({n})" for k, n in kinds.most_common()) + "  \n")
        c, f = items[0]
        # The example names the case, not the rows: no corpus content here.
        out(f"  e.g. `{c['file']}`, {c['kind']}, seed {c['seed']} ({c['what']}): "
            f"{f.split(', e.g. ')[0][:300]}\n")
    out("\nReplay one case, keeping its damaged copy and output: "
        "`build/bin/salvage_bench --only FILE --kind KIND --seed N --keep DIR`.\n")


if __name__ == "__main__":
    main()
