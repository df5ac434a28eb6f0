#!/bin/sh
# Fuzzes compaction for $1 seconds (default 600): compact_fuzz, in memory,
# or FUZZ_TARGET=compact_disk_fuzz over the real file system; see
# fuzz/fuzz.sh for the seeds, jobs and where findings land.
exec "$(dirname "$0")/fuzz.sh" "${FUZZ_TARGET:-compact_fuzz}" "$@"
