#!/usr/bin/env bash
# same-output.sh OLD_JET [NEW_JET] [-- EXTRA COMPACT OPTIONS]
# Compacts every database of the corpus with two builds of `jet` and says
# whether each pair of outputs is byte for byte the same: the check that a
# change meant to keep compaction's output (a refactoring, a speed-up) did.
# NEW_JET defaults to build/bin/jet. Files both builds refuse count as same
# when both refuse them with the same exit status. Exit 0 when every file
# matches, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
old=${1:?usage: same-output.sh OLD_JET [NEW_JET] [-- OPTIONS]}; shift
new=build/bin/jet
if [ $# -gt 0 ] && [ "$1" != "--" ]; then new=$1; shift; fi
[ "${1:-}" = "--" ] && shift
corpus=${QUELDA_CORPUS:-../shared/corpus}
[ -d "$corpus" ] || { echo "same-output: no corpus at $corpus" >&2; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
same=0 differ=0
while IFS= read -r -d '' f; do
  rel=${f#"$corpus"/}
  "$old" compact "$@" "$f" "$tmp/a" >/dev/null 2>&1; ra=$?
  "$new" compact "$@" "$f" "$tmp/b" >/dev/null 2>&1; rb=$?
  if [ $ra != $rb ]; then
    echo "DIFFERENT $rel: exit $ra -> $rb"; differ=$((differ + 1))
  elif [ $ra = 0 ] && ! cmp -s "$tmp/a" "$tmp/b"; then
    echo "DIFFERENT $rel: $(cmp "$tmp/a" "$tmp/b" | head -1)"; differ=$((differ + 1))
  else
    same=$((same + 1))
  fi
  rm -f "$tmp/a" "$tmp/b"
done < <(find "$corpus" -type f \( -name '*.mdb' -o -name '*.accdb' \) -print0 | sort -z)
echo "same-output: $same same, $differ different"
[ $differ = 0 ]
