#!/usr/bin/env bash
# Builds Quelda and starts its window with a sample database, sample.mdb,
# beside the program (build/bin), so that typing "sample.mdb" and pressing
# Repair works at once. The sample is made by `jet create` when it is
# there, else copied from the corpus of real databases in ../shared/corpus.
# An existing build/bin/sample.mdb is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default

bin=build/bin
sample="$bin/sample.mdb"
corpus=../shared/corpus/jet4/testV2000.mdb

if [ ! -e "$sample" ]; then
  if "$bin/jet" --help 2>/dev/null | grep -q '^  jet create'; then
    description=$(mktemp --suffix=.json)
    trap 'rm -f "$description"' EXIT
    cat >"$description" <<'EOF'
{
  "format": "jet4",
  "tables": [
    {
      "name": "Clienti",
      "columns": [
        {"name": "Id", "type": "autonumber"},
        {"name": "Nome", "type": "text", "size": 50, "length": [3, 40], "charset": "latin1"},
        {"name": "Citta", "type": "text", "size": 30, "length": [3, 20]},
        {"name": "Saldo", "type": "currency", "min": -1000, "max": 100000},
        {"name": "Cliente dal", "type": "datetime"},
        {"name": "Note", "type": "memo", "null_fraction": 0.5, "length": [10, 1000]}
      ],
      "indexes": [
        {"name": "PrimaryKey", "columns": ["Id"], "primary": true},
        {"name": "Nome", "columns": ["Nome"]}
      ],
      "generate": 3000, "seed": 1,
      "delete_fraction": 0.4, "rewrite_long_values": 0.5
    }
  ]
}
EOF
    "$bin/jet" create "$description" "$sample" || rm -f "$sample"
  fi
  if [ ! -e "$sample" ] && [ -f "$corpus" ]; then
    cp "$corpus" "$sample"
    chmod u+w "$sample"
  fi
  if [ -e "$sample" ]; then
    echo "run: sample database $sample (type sample.mdb and press Ripara)"
  else
    echo "run: no sample database: neither \`jet create\` nor $corpus is available" >&2
  fi
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display to show the window on; start this from a desktop session" >&2
  exit 1
fi
exec "$bin/quelda"
