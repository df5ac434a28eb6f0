#!/usr/bin/env bash
# The bash completion of jet, run as bash-completion runs it: commands,
# each command's options, option values and operands (databases, folders,
# the description of jet create), against the jet being tested.
#   completion.sh COMPLETION_FILE JET_DIR
set -euo pipefail
completion=$(realpath "$1") jet_dir=$(realpath "$2")
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: completion not tested"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.mdb B.ACCDB notes.txt desc.json
mkdir folder

# What completing the last word of "$@" offers, sorted, one line.
offered() {
  PATH="$jet_dir:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _jet jet "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$completion" "$@"
}

failed=0
while IFS='|' read -r words want; do
  want=${want% }
  [ -n "$words" ] || continue
  read -ra argv <<<"$words"
  # A trailing space in the case means an empty word being completed.
  [[ $words == *" " ]] && argv+=("")
  got=$(offered "${argv[@]}")
  if [ "$got" != "$want" ]; then
    echo "FAILED: '$words' offers [$got], expected [$want]"
    failed=1
  fi
done <<'CASES'
jet |check compact create help info repair 
jet c|check compact create 
jet --|--help --version 
jet check --|--help --json --limit --password-file --quiet 
jet compact -|--decode --encode --format --help --json --new-password-file --password-file --quiet --remove-password --undelete 
jet compact --password-file |B.ACCDB a.mdb desc.json folder notes.txt 
jet compact --format |ace12 ace14 ace16 jet3 jet4 
jet compact --format jet4 |B.ACCDB a.mdb folder 
jet check --limit |
jet check --limit 5 |B.ACCDB a.mdb folder 
jet info --json |B.ACCDB a.mdb folder 
jet repair |B.ACCDB a.mdb folder 
jet create |desc.json folder 
jet create desc.json |B.ACCDB a.mdb folder 
jet create -q - |B.ACCDB a.mdb folder 
jet check -- --|
jet help c|check compact create 
CASES
[ $failed = 0 ] && echo "ok: completion"
exit $failed
