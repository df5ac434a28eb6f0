#!/usr/bin/env python3
"""Writes the sort orders' code tables of the key encoder:

  jet/keys/index_codes_j3.cc       Jet 3 "General" (Access 97), per Windows-1252 byte
  jet/keys/index_codes_j4.cc       "General legacy" (Jet 4; ACE, sort-order version 0)
  jet/keys/index_codes_general.cc  "General" of Access 2010 and later (ACE, version 1)

The codes are facts about the format that only Access holds. The public
record of them is the set of code tables Jackcess's author derived from keys
Access wrote for every character, shipped inside Jackcess (Apache License
2.0) as resource files:

  index_codes_genleg.txt, index_codes_ext_genleg.txt   General legacy
  index_codes_gen.txt, index_codes_ext_gen.txt         General (2010+)
  index_codes_gen_97.txt, index_mappings_ext_gen_97.txt Jet 3 General

This script reads them (from a jackcess.jar, or a folder holding them) as
data and writes the tables in the engine's own form; the engine never reads
the jar. Where keys that Access wrote into the corpus disagree with those
files, the corpus wins: the corrections are listed below, each with the keys
that show it (tests/keys check that every corpus key is reproduced).

Usage: scripts/index-codes.py [--jackcess PATH] [--check]
  PATH: jackcess.jar or a folder with the .txt files (default:
        ../shared/oracle/jackcess.jar beside the project)
  --check: write nothing; exit 1 when a committed table differs from what
           the files give (77 when there are no files to read).

The files' notation, one line per character (the BMP in order; the ext files
start at U+0100 and leave out the surrogates U+D800..U+DFFF): a type letter,
then comma-separated hex strings (a leading zero may be missing):
  S code        simple: the code goes inline
  G code        (Jet 3) simple, and a "significant" letter
  I code,extra  inline code, and an extra code in the accents section
  U code        unprintable: no inline code; an entry in the unprintable section
  P amount      no inline code; added to the last extra code written
  Z code,extra,flag  inline code, extra code (may be empty) and a 2-bit flag
                ("1": 2, else 3) in the section Jackcess calls "crazy codes"
  X             ignored
"""
import argparse
import os
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = "com/healthmarketscience/jackcess/"

# Corrections where Access's own keys in the corpus disagree with the files,
# as {unit: line in the files' notation}.
#
# General legacy: none found; every corpus key (Jet 4 files, ACE columns of
# sort-order version 0) is reproduced by the files' codes.
LEGACY_FIXES = {}
# General (2010+): none found.
GENERAL_FIXES = {}

# Surrogate code units are not in the files. Jackcess gives each one an
# inline code of two bytes and the extra code 3F, as Access does: a high
# surrogate (U+D800..U+DBFF) the code unit - 10238; a low surrogate
# (U+DC00..U+DFFF) the code unit minus 9992, 9990, 9988, 9986 or 9984 by its
# place in the block (below 8, 262, 516, 770, or above). Both General orders
# agree.
SURROGATE_EXTRA = bytes([0x3F])


def surrogate_code(u):
    if u < 0xDC00:
        value = u - 10238
    else:
        off = u - 0xDC00
        value = u - (9992 if off < 8 else 9990 if off < 262 else 9988 if off < 516
                     else 9986 if off < 770 else 9984)
    return ("I", value.to_bytes(2, "big"), SURROGATE_EXTRA, 0)


def read_resource(source, name):
    if os.path.isdir(source):
        for path in (os.path.join(source, name), os.path.join(source, RES, name)):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return f.read().decode("ascii")
        sys.exit(f"index-codes: {name} not found in {source}")
    with zipfile.ZipFile(source) as z:
        return z.read(RES + name).decode("ascii")


def lines_of(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l.rstrip("\r") for l in lines]


def hex_bytes(s):
    if s == "":
        return None
    if len(s) % 2:
        s = "0" + s
    return bytes.fromhex(s)


def parse(line):
    """(kind, inline bytes, extra bytes, aux) of one line."""
    kind, fields = line[0], line[1:].split(",")
    if kind in "SG":
        assert len(fields) == 1, line
        return (kind, hex_bytes(fields[0]), None, 0)
    if kind == "I":
        assert len(fields) == 2, line
        return (kind, hex_bytes(fields[0]), hex_bytes(fields[1]), 0)
    if kind in "UP":
        assert len(fields) == 1 and len(hex_bytes(fields[0])) == 1, line
        return (kind, None, None, hex_bytes(fields[0])[0])
    if kind == "Z":
        assert len(fields) == 3, line
        return (kind, hex_bytes(fields[0]), hex_bytes(fields[1]), 2 if fields[2] == "1" else 3)
    if kind == "X":
        return (kind, None, None, 0)
    raise ValueError("unknown code line " + line)


def bmp_codes(source, first_file, ext_file, fixes):
    first = lines_of(read_resource(source, first_file))
    ext = lines_of(read_resource(source, ext_file))
    assert len(first) == 256 and len(ext) == 0x10000 - 0x100 - 0x800, (len(first), len(ext))
    codes, rest = [], iter(ext)
    for u in range(0x10000):
        if 0xD800 <= u <= 0xDFFF:
            codes.append(surrogate_code(u))
        else:
            codes.append(parse(first[u] if u < 256 else next(rest)))
    for u, line in fixes.items():
        codes[u] = parse(line)
    return codes


KIND_NAMES = {"S": "kTextSimple", "I": "kTextInternational", "U": "kTextUnprintable",
              "P": "kTextUnprintableExt", "Z": "kTextInternationalExt", "X": "kTextIgnored"}


def runs(codes):
    """Runs of consecutive units of one kind and extra code, whose inline codes
    (as big-endian numbers of one length) stay the same or count up by one."""
    out = []
    for u, (kind, inline, extra, aux) in enumerate(codes):
        value = int.from_bytes(inline, "big") if inline else 0
        shape = (kind, len(inline) if inline else 0, extra, aux)
        if out:
            r = out[-1]
            step = value - (r["value"] + (r["count"] - 1) * r["step"])
            if r["shape"] == shape and (step == r["step"] or (r["count"] == 1 and step in (0, 1))):
                r["step"] = step
                r["count"] += 1
                continue
        out.append({"first": u, "count": 1, "shape": shape, "value": value, "step": 0})
    return out


HEADER = """\
// {what}:
// the code of every UTF-16 code unit, as runs of consecutive units.
// Generated by scripts/index-codes.py from Jackcess's code tables
// {files} (Apache License 2.0;
// see app/debian/copyright), which its author derived from keys Access wrote
// for every character; corrections where the corpus's own keys disagree are
// listed in the script. Do not edit: run the script. The key layout the
// codes go into is in index_key.cc.
#include "jet/keys/index_codes.h"

namespace jet {{

// clang-format off

"""


def text_order_source(name, what, files, codes):
    rs = runs(codes)
    out = [HEADER.format(what=what, files=files)]
    out.append(f"const TextCodeRun {name}[] = {{\n")
    out.append("    // first, count, kind, inline bytes, step, extra bytes, aux, inline code, extra code\n")
    for r in rs:
        kind, n_inline, extra, aux = r["shape"]
        out.append("    {0x%04X, %d, %s, %d, %d, %d, 0x%02X, 0x%X, 0x%X},\n" % (
            r["first"], r["count"], KIND_NAMES[kind], n_inline, r["step"],
            len(extra) if extra else 0, aux, r["value"],
            int.from_bytes(extra, "big") if extra else 0))
    out.append("};\n")
    out.append(f"const size_t {name}Count = sizeof {name} / sizeof {name}[0];\n\n")
    out.append("// clang-format on\n\n}  // namespace jet\n")
    return "".join(out)


# Jet 3. Access's keys in the corpus and the format reference's check of 6551
# Access 97 keys agree with the files but for this: ß, Æ, æ, Œ and œ expand
# to two letters, which count as two "significant" letters before a later
# accented one (Access 97 keyed "Plutzer Lebensmittelgroßmärkte AG" with two
# placeholders for ß; Æ and Œ follow the same rule, unconfirmed); the files
# count none.
JET3_SIGNIFICANT_FIXES = {0xDF: 2, 0xC6: 2, 0xE6: 2, 0x8C: 2, 0x9C: 2}


def jet3_source(source):
    codes = lines_of(read_resource(source, "index_codes_gen_97.txt"))
    assert len(codes) == 256
    # The files list the codes by the Windows-1252 byte: the characters of
    # 80..9F that Unicode puts elsewhere are mapped onto those places.
    mapped = {int(a): int(b) for a, b in (l.split(",") for l in
              lines_of(read_resource(source, "index_mappings_ext_gen_97.txt")) if l.strip())}
    assert all(0x80 <= b < 0xA0 for b in mapped.values())
    rows = []
    for b in range(256):
        kind, inline, extra, _ = parse(codes[b])
        if kind == "X":
            inline = bytes([0])  # ignored (NUL): no code
        assert kind in "SGIX" and inline and len(inline) <= 2, (b, codes[b])
        significant = JET3_SIGNIFICANT_FIXES.get(b, 1 if kind == "G" else 0)
        accent = extra[0] if extra else 0
        assert accent < 16
        rows.append("    {0x%02X, 0x%02X, %d, %d},  // 0x%02X\n" % (
            inline[0], inline[1] if len(inline) > 1 else 0, accent, significant, b))
    out = [
        "// Jet 3 \"General\" sort order (Access 97): per Windows-1252 byte, the\n"
        "// primary code (one or two bytes; 00: the byte is ignored), the accent\n"
        "// nibble (0 = none) and how many\n"
        "// \"significant\" letters it counts as (each takes a placeholder nibble before\n"
        "// a later accented letter). Generated by scripts/index-codes.py from\n"
        "// Jackcess's index_codes_gen_97.txt and index_mappings_ext_gen_97.txt\n"
        "// (Apache License 2.0; see app/debian/copyright), with the corrections the\n"
        "// script lists. Do not edit: run the script.\n"
        "#include \"jet/keys/index_codes.h\"\n\nnamespace jet {\n\n// clang-format off\n\n"
        "const Jet3Code kJet3Codes[256] = {\n"]
    out += rows
    out.append("};\n\n// clang-format on\n\n}  // namespace jet\n")
    return "".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--jackcess", default=os.path.join(ROOT, "..", "shared", "oracle", "jackcess.jar"))
    p.add_argument("--check", action="store_true")
    a = p.parse_args()
    if not os.path.exists(a.jackcess):
        print(f"index-codes: {a.jackcess} not found (give --jackcess)", file=sys.stderr)
        return 77  # nothing to compare with: a test that runs --check is skipped
    outputs = {
        "jet/keys/index_codes_j3.cc": jet3_source(a.jackcess),
        "jet/keys/index_codes_j4.cc": text_order_source(
            "kGeneralLegacyRuns", "General legacy sort order (Jet 4, and ACE columns of sort-order version 0)",
            "index_codes_genleg.txt, index_codes_ext_genleg.txt",
            bmp_codes(a.jackcess, "index_codes_genleg.txt", "index_codes_ext_genleg.txt", LEGACY_FIXES)),
        "jet/keys/index_codes_general.cc": text_order_source(
            "kGeneralRuns", "General sort order of Access 2010 and later (ACE columns of version 1)",
            "index_codes_gen.txt, index_codes_ext_gen.txt",
            bmp_codes(a.jackcess, "index_codes_gen.txt", "index_codes_ext_gen.txt", GENERAL_FIXES)),
    }
    differ = []
    for rel, text in outputs.items():
        path = os.path.join(ROOT, rel)
        old = open(path).read() if os.path.exists(path) else None
        if old == text:
            continue
        differ.append(rel)
        if not a.check:
            with open(path, "w") as f:
                f.write(text)
    if a.check and differ:
        print("index-codes: not what the files give: " + ", ".join(differ))
        return 1
    if not a.check:
        print("index-codes: wrote " + (", ".join(differ) if differ else "nothing (up to date)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
