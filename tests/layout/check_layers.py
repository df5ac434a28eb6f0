#!/usr/bin/env python3
"""Fails when a file of the engine includes a header of a layer above its own.

The engine's folders are layers, lowest first; a file may include headers of
its own folder and of the folders below it. The operations at the top (info,
check, compact, create) stand side by side and do not include each other.
Outside the engine, the window (app/) must not include the engine's page
layer: it knows the repair routine only.
"""
import pathlib
import re
import sys

LAYERS = [
    ["util"],
    ["env"],
    ["crypto"],
    ["format"],
    ["keys"],
    ["db"],
    ["write"],
    ["info", "check", "compact", "create"],
]
RANK = {folder: rank for rank, group in enumerate(LAYERS) for folder in group}
INCLUDE = re.compile(r'^\s*#\s*include\s+"jet/([a-z_0-9]+)/[^"]+"', re.M)


def main(root):
    jet = root / "jet"
    bad = []
    for path in sorted(jet.rglob("*")):
        if path.suffix not in (".h", ".cc") or path.parent == jet:
            continue
        own = path.relative_to(jet).parts[0]
        if own not in RANK:
            bad.append(f"{path.relative_to(root)}: folder jet/{own} has no place in the layers")
            continue
        for used in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if used not in RANK:
                bad.append(f"{path.relative_to(root)}: includes from unknown folder jet/{used}")
            elif used != own and RANK[used] >= RANK[own]:
                bad.append(f"{path.relative_to(root)}: jet/{own} includes jet/{used}, "
                           "which is not below it")
    for path in sorted((root / "app").rglob("*")):
        if path.suffix in (".h", ".cpp", ".cc"):
            for used in INCLUDE.findall(path.read_text(encoding="utf-8")):
                bad.append(f"{path.relative_to(root)}: the window includes the engine (jet/{used})")
    loose = [p.name for p in jet.iterdir() if p.suffix in (".h", ".cc")]
    if loose:
        bad.append("files outside the layer folders: " + ", ".join(sorted(loose)))
    for line in bad:
        print(line)
    print(f"layers: {'ok' if not bad else f'{len(bad)} problems'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()))
