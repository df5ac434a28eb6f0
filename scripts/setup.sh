#!/usr/bin/env bash
# Installs what building, running and testing Quelda needs on Debian 12:
# compilers and build tools, GoogleTest, Qt 6, nlohmann/json, OpenSSL's
# libcrypto and expat (for encrypted databases), fonts, mdbtools and the
# mdb-reader package (independent readers the tests compare against), a
# Java compiler with the libraries the Jackcess oracle beside the project
# builds against (../shared/oracle/oracle.sh), Xvfb
# with xdotool for the end-to-end test, and what the manual pages, the bash
# completion and the Debian package are built and checked with (scdoc,
# bash-completion, appstream, desktop-file-utils, shared-mime-info, lintian).
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libssl-dev libexpat1-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-crosextra-carlito fonts-dejavu-core
  mdbtools
  default-jdk-headless libcommons-lang3-java libcommons-logging-java libapache-poi-java
  xvfb xdotool x11-utils x11-apps imagemagick
  dpkg-dev file python3 valgrind time
  nlohmann-json3-dev
  scdoc pkg-config bash-completion appstream desktop-file-utils shared-mime-info lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The JavaScript reader used as a test oracle (pinned by package-lock.json).
if [ ! -d tests/oracle/node_modules/mdb-reader ] ||
   [ tests/oracle/package-lock.json -nt tests/oracle/node_modules/.package-lock.json ]; then
  (cd tests/oracle && npm ci --no-audit --no-fund --loglevel=error)
fi
