#!/bin/sh
# Fuzzes open + check (check_fuzzer) for $1 seconds (default 600); see
# fuzz/fuzz.sh for the seeds, jobs and where findings land.
exec "$(dirname "$0")/fuzz.sh" check_fuzzer "$@"
