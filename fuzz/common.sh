# Sourced by fuzz/run.sh and fuzz/run_compact.sh, with root set to the
# project and the run's length in seconds as the script's $1: the settings
# they share, and fuzz_prepare.
seconds=${1:-600}
build=${FUZZ_BUILD:-$root/build-fuzz}
corpus=${QUELDA_CORPUS:-$root/../shared/corpus}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

# fuzz_prepare TARGET NAME: builds the fuzz target TARGET into $build, makes
# its working corpus work=$build/NAME-corpus and its artifacts folder
# art=$build/NAME-artifacts, and goes to $build. The working corpus is
# seeded with copies of the corpus databases (copied, never linked or
# committed, so that the fuzzer may add beside them); the largest files are
# left out: each run of them is slow, and mutations of the smaller ones
# reach the same code.
fuzz_prepare() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUELDA_FUZZ=ON -DQUELDA_GUI=OFF >/dev/null
  cmake --build "$build" --target "$1"
  work=$build/$2-corpus
  art=$build/$2-artifacts
  mkdir -p "$work" "$art"
  if [ -d "$corpus" ]; then
    find "$corpus" \( -name '*.mdb' -o -name '*.accdb' \) -size -1024k -exec cp -n {} "$work/" \;
    chmod u+w "$work"/*
    # Beside each database, copies with its header page (page 0) and the
    # catalog's definition (page 2) zeroed, so that the runs start on the
    # reading of a lost header and of a lost catalog too.
    for f in "$work"/*.mdb "$work"/*.accdb; do
      case "$f" in *.lost*) continue ;; esac
      [ -f "$f" ] || continue
      # The page size: 2048 bytes when the version byte (0x14) says Jet 3.
      v=$(od -An -tu1 -j20 -N1 "$f" | tr -d ' ')
      size=4096
      [ "$v" = 0 ] && size=2048
      for p in 0 2; do
        lost="$f.lost$p"
        [ -e "$lost" ] && continue
        cp "$f" "$lost"
        dd if=/dev/zero of="$lost" bs="$size" seek="$p" count=1 conv=notrunc status=none
      done
    done
  fi
  cd "$build"
}
