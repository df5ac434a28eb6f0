#!/usr/bin/env python3
"""Judges the copy compaction made of a database whose catalog rows were all
lost against the original, in the eyes of ../shared/oracle/peers.sh.

    lost_catalog_peers.py ORACLE_DIR ORIGINAL COPY

peers.sh compares what mdbtools, mdb-reader and Jackcess read of the two
files and walks the copy's indexes with Jackcess. A lost catalog takes with
it what only its rows held, and every difference peers.sh reports must be
one of those:

  - the catalog itself (MSysObjects), the permissions that name its ids
    (MSysACEs) and the record of the repair (MSysCompactError);
  - properties (the catalog's LvProp): Jackcess's property lines, and the
    default values, required columns and zero-length rules mdb-schema
    derives from them;
  - creation dates (Jackcess's "created=") and what the catalog's Flags
    say (the hidden and system marks of Jackcess's tables, the flags and
    hidden mark of its queries);
  - names the copy had to make up ("Recovered table N (page P)" for the
    table at page P, "Recovered query N" for the query of the same id),
    read as the original's names;
  - links, whose sources were kept in their catalog rows alone;
  - ids of objects that could not come back (Access's containers and
    documents, and the relationships, which get new ids), which the
    original's readers name by path and the copy's call dangling.

Besides, Jackcess tells Jet 4's Access versions apart by a property
(AccessVersion), and mdb-schema leaves out the tables the catalog's Flags
mark as the system's (which those of made-up names lost). Each reader's two
dumps are read again here (with the same programs peers.sh runs) to place
Jackcess's lines in their tables and to see the lines peers.sh cuts short;
Jackcess's check of the copy must pass as peers.sh runs it. Prints each unexpected difference and a last line "expected: N differences,
all explained" or "UNEXPECTED: N of M differences"; exit 0 / 1 (2: usage or
a reader that cannot run).
"""
import collections
import os
import re
import subprocess
import sys

CATALOG_TABLES = {"MSysObjects", "MSysACEs", "MSysCompactError"}


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def catalog(path):
    """(id, parent, name, type) of each MSysObjects row, through mdb-export."""
    rc, text = run(["mdb-export", "-b", "hex", "-d", "\x1f", "-R", "\x1e", "-Q", path, "MSysObjects"])
    if rc != 0:
        raise SystemExit("lost_catalog_peers: mdb-export cannot read MSysObjects of " + path)
    records = [r for r in text.split("\x1e") if r]
    head = records[0].split("\x1f")
    col = {name: i for i, name in enumerate(head)}
    out = []
    for r in records[1:]:
        f = r.split("\x1f")
        out.append((int(f[col["Id"]]), int(f[col["ParentId"]]), f[col["Name"]], int(f[col["Type"]])))
    return out


def paths(entries):
    """The dumps' names of objects: their names from the container down."""
    by_id = {e[0]: e for e in entries}
    out = set()
    for e in entries:
        parts, cur, n = [], e, 0
        while cur and n < 16:
            parts.insert(0, cur[2])
            cur, n = by_id.get(cur[1]), n + 1
        out.add("/".join(parts))
    return out


def renames(original, copy):
    """The copy's made-up names, and the original's names they stand for."""
    names = {e[0]: e[2] for e in original}
    out = {}
    for id_, _, name, type_ in copy:
        m = re.fullmatch(r"Recovered table \d+ \(page (\d+)\)", name)
        if m and int(m.group(1)) in names:
            out[name] = names[int(m.group(1))]
        elif type_ == 5 and re.fullmatch(r"Recovered query \d+", name) and id_ in names:
            out[name] = names[id_]
    return out


MADE_UP = re.compile(r"Recovered (?:table \d+ \(page \d+\)|table \d+ page \d+|query \d+)")


def rename(line, table_renames):
    return MADE_UP.sub(lambda m: table_renames.get(m.group(0), m.group(0)), line)


PROPERTY_DERIVED = [
    re.compile(r" DEFAULT [^,\n\\]*(?=(, )?\\n)"),  # mdb-schema's --default-values
    re.compile(r" NOT NULL"),  # --not-null (a required column)
    re.compile(r"(\\n)?ALTER TABLE [`\[][^`\]]*[`\]] ADD CHECK \([^;]*\);"),  # zero-length
]


def normal(reader, line, copy_paths):
    """A line with what the catalog's rows alone held taken out of it."""
    if reader == "mdbtools" and "\tschema-" in line:
        for p in PROPERTY_DERIVED:
            line = p.sub("", line)
    if reader == "jackcess" and line.startswith("table "):
        line = re.sub(r" (hidden|system)", "", re.sub(r" created=\S+", "", line))
    if reader == "jackcess" and line.startswith("query "):  # Flags: kind bits and hidden
        line = re.sub(r" hidden=\w+| flag=-?\d+", "", line)
    # A path to an object the copy lacks is a dangling id there.
    return re.sub(r'"@([^"]*)"', lambda m: m.group(0) if m.group(1) in copy_paths else "@#dangling",
                  line)


def jackcess_blocks(lines):
    """Each line with the table whose block holds it ('' at the top level)."""
    out, table = [], ""
    for line in lines:
        if not line.startswith(" "):
            m = re.match(r'table "([^"]*)"', line)
            table = m.group(1) if m else ""
        out.append((table, line))
    return out


def tables_of(reader, lines):
    if reader == "jackcess":
        return jackcess_blocks(lines)
    out = []
    for line in lines:
        table = line.split("\t", 1)[0]
        m = re.search(r"\tschema-\w+\t(?:CREATE|ALTER) TABLE [`\[]([^`\]]*)", line)
        out.append((m.group(1) if m and not table else table, line))
    return out


def explained(reader, table, line, made_up):
    if table in CATALOG_TABLES:
        return True
    if reader == "jackcess" and re.match(r"\s*(database-|summary-|user-)?property ", line):
        return True
    # A link's source is kept in its catalog row alone.
    if reader == "jackcess" and re.match(r'table "[^"]*" linked ', line):
        return True
    # Jackcess tells Jet 4's Access versions apart by the database's
    # AccessVersion property alone.
    if reader == "jackcess" and line.startswith("format "):
        return True
    # mdb-schema lists the tables the catalog's Flags do not mark as the
    # system's: those of made-up names lost their Flags with their names.
    if reader == "mdbtools" and "\tschema-" in line and table in made_up:
        return True
    return False


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    oracle, original, copy = argv[1:]
    env = dict(os.environ, PEERS_MAX_LINES="1000000000")
    rc, peers = run([os.path.join(oracle, "peers.sh"), original, copy], env)
    if rc not in (0, 1):
        print(peers, end="")
        return 2
    peers_lines = peers.splitlines()
    unexpected = [l for l in peers_lines if l.startswith("jackcess check DST: problem")
                  or ": cannot read DST" in l]

    orig_cat, copy_cat = catalog(original), catalog(copy)
    table_renames = renames(orig_cat, copy_cat)
    copy_paths = {rename(p, table_renames) for p in paths(copy_cat)}
    dumps = {
        "mdbtools": [os.path.join(oracle, "reader.sh"), "--mdbtools"],
        "mdb-reader": [os.path.join(oracle, "reader.sh")],
        "jackcess": [os.path.join(oracle, "oracle.sh"), "dump"],
    }
    total = 0
    for reader, cmd in dumps.items():
        if re.search(r"^%s: (skipped|cannot read SRC)" % re.escape(reader), peers, re.M):
            continue
        texts = []
        for path in (original, copy):
            rc, text = run(cmd + [path])
            if rc != 0:
                print("lost_catalog_peers: %s cannot read %s" % (reader, path))
                return 2
            texts.append(text.splitlines())
        if reader != "jackcess":  # tables the reader cannot read in the original are left out
            bad = {l.split("\t")[0] for l in texts[0] if l.split("\t")[1:2] == ["error"] and l.split("\t")[0]}
            texts = [[l for l in texts[0] if l.split("\t", 1)[0] not in bad],
                     [l for l in texts[1] if rename(l.split("\t", 1)[0], table_renames) not in bad]]
        before = collections.Counter(texts[0])
        after = collections.Counter(texts[1])
        total += sum(((before - after) + (after - before)).values())
        # What is left once made-up names read as the original's and what the
        # catalog's rows alone held is taken out.
        gone = collections.Counter()
        made_up = set(table_renames.values())
        for table, line in tables_of(reader, texts[0]):
            if not explained(reader, table, line, made_up):
                gone[normal(reader, line, copy_paths)] += 1
        came = collections.Counter()
        for table, line in tables_of(reader, texts[1]):
            table, line = rename(table, table_renames), rename(line, table_renames)
            if not explained(reader, table, line, made_up):
                came[normal(reader, line, copy_paths)] += 1
        for line, n in sorted((gone - came).items()):
            unexpected.extend(["%s: - %s" % (reader, line[:300])] * n)
        for line, n in sorted((came - gone).items()):
            unexpected.extend(["%s: + %s" % (reader, line[:300])] * n)
    for line in unexpected[:60]:
        print(line)
    if unexpected:
        print("UNEXPECTED: %d of %d differences" % (len(unexpected), total))
        return 1
    print("expected: %d differences, all explained" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
