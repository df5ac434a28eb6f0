#!/usr/bin/env bash
# What `cmake --install` puts on a system, and the Debian package `cpack`
# makes of it: the two programs, the icon in the hicolor theme, the desktop
# entry and its AppStream metadata, the manual pages, the bash completion,
# the copyright and changelog, the .accdb file type, and the run-time
# dependencies. The package is unpacked into a scratch root and what it
# holds is checked there: the manual pages render, the metadata validates,
# the file type builds into a MIME database, the changelog's latest entry
# is the package's version, the completion completes, lintian finds no
# error.
#   package.sh BUILD_DIR
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
note() { echo "note: $*"; }

expected="usr/bin/jet
usr/bin/quelda
usr/share/applications/quelda.desktop
usr/share/bash-completion/completions/jet
usr/share/doc/quelda/changelog.gz
usr/share/doc/quelda/copyright
usr/share/icons/hicolor/16x16/apps/quelda.png
usr/share/icons/hicolor/32x32/apps/quelda.png
usr/share/man/man1/jet.1.gz
usr/share/man/man1/quelda.1.gz
usr/share/metainfo/org.quelda.quelda.metainfo.xml
usr/share/mime/packages/quelda.xml"

# What a root holds, checked file by file.
check_root() {
  local root=$1 what=$2
  local installed
  installed=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
  [ "$installed" = "$expected" ] || fail "$what holds [$installed], expected [$expected]"
  grep -qx 'Name=Quelda' "$root/usr/share/applications/quelda.desktop" || fail "$what: desktop entry not named Quelda"
  grep -qx 'Exec=quelda %f' "$root/usr/share/applications/quelda.desktop" ||
    fail "$what: desktop entry does not start quelda with the file it is given"
  # A file manager offers Quelda for both kinds of database: .mdb under
  # shared-mime-info's type and its common alias, .accdb under the type the
  # package defines.
  local types
  types=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/quelda.desktop")
  [ "$types" = 'application/vnd.ms-access;application/x-msaccess;application/x-msaccess-accdb;' ] ||
    fail "$what: desktop entry claims the types [$types]"
  if [ -r /usr/share/mime/packages/freedesktop.org.xml ]; then
    grep -q '<mime-type type="application/vnd.ms-access">' /usr/share/mime/packages/freedesktop.org.xml ||
      fail "shared-mime-info no longer knows application/vnd.ms-access"
    ! grep -q 'accdb' /usr/share/mime/packages/freedesktop.org.xml ||
      note "shared-mime-info now knows .accdb files: the package's own type may go"
  fi
  if command -v update-mime-database >/dev/null; then
    rm -rf "$work/mime"
    cp -r "$root/usr/share/mime" "$work/mime"
    XDG_DATA_DIRS=$work update-mime-database "$work/mime" >"$work/umd.txt" 2>&1 || fail "$what: update-mime-database: $(cat "$work/umd.txt")"
    [ ! -s "$work/umd.txt" ] || fail "$what: update-mime-database warns: $(cat "$work/umd.txt")"
    grep -qx '50:application/x-msaccess-accdb:\*.accdb' "$work/mime/globs2" ||
      fail "$what: the file type does not take *.accdb names: $(cat "$work/mime/globs2")"
    grep -q 'Standard ACE DB' "$work/mime/magic" || fail "$what: the file type does not know ACE's header"
  else
    note "update-mime-database missing: the file type is not built"
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/quelda.desktop" >"$work/dfv.txt" 2>&1 ||
      fail "$what: desktop-file-validate: $(cat "$work/dfv.txt")"
  else
    note "desktop-file-validate missing: the desktop entry is not validated"
  fi
  for size in 16 32; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/quelda.png" | grep -q "PNG image data, $size x $size" ||
      fail "$what: the ${size}x${size} icon is not a $size by $size PNG"
  done
  for page in jet quelda; do
    local man=$root/usr/share/man/man1/$page.1.gz
    gzip -t "$man" || fail "$what: $page.1.gz is not gzip"
    # man's own warnings (bad requests, lines it cannot break) fail the page.
    local text
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man" 2>"$work/man.err") ||
      fail "$what: man cannot render $page(1)"
    [ ! -s "$work/man.err" ] || fail "$what: man warns on $page(1): $(cat "$work/man.err")"
    grep -q "^NAME" <<<"$text" || fail "$what: $page(1) has no NAME section"
    grep -q "^ *$page - " <<<"$text" || fail "$what: $page(1) does not name $page"
  done
  head -1 "$root/usr/share/doc/quelda/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$what: copyright is not in the machine-readable format"
  grep -qx 'License: GPL-3+' "$root/usr/share/doc/quelda/copyright" || fail "$what: copyright names no GPL-3+ licence"
  gzip -dc "$root/usr/share/doc/quelda/changelog.gz" | head -1 | grep -q '^quelda (' ||
    fail "$what: changelog.gz is not quelda's Debian changelog"
  bash -c 'source "$1"; declare -F _jet >/dev/null' _ "$root/usr/share/bash-completion/completions/jet" ||
    fail "$what: the completion defines no _jet"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$root/usr/share/metainfo/org.quelda.quelda.metainfo.xml" || fail "$what: metadata names another licence"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net "$root" >"$work/as.txt" 2>&1 ||
      fail "$what: appstreamcli validate-tree: $(cat "$work/as.txt")"
  else
    note "appstreamcli missing: the metadata is not validated"
  fi
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
check_root "$work/root" "cmake --install"

if ! command -v cpack >/dev/null || ! command -v dpkg-deb >/dev/null; then
  note "cpack or dpkg-deb missing: the Debian package is not checked"
  exit 0
fi
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/quelda_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = quelda ] || fail "package not named quelda"
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = 1.0.0.0 ] || fail "package version $version"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 fonts-crosextra-carlito; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "package does not depend on $p: $depends"
done
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$packaged" = "$expected" ] || fail "package holds [$packaged], expected [$expected]"
dpkg-deb -x "$deb" "$work/unpacked"
check_root "$work/unpacked" "the package"

# The changelog's latest entry is this version, in the source as packaged.
cmp -s <(gzip -dc "$work/unpacked/usr/share/doc/quelda/changelog.gz") "$source_dir/app/debian/changelog" ||
  fail "the packaged changelog is not app/debian/changelog"
if command -v dpkg-parsechangelog >/dev/null; then
  logged=$(dpkg-parsechangelog -l "$source_dir/app/debian/changelog" -S Version)
  [ "$logged" = "$version" ] || fail "the changelog's latest entry is $logged, the package $version"
fi

# The unpacked programs run, and the completion completes with them.
"$work/unpacked/usr/bin/jet" --version | grep -qx "jet (Quelda) $version" || fail "jet --version in the package"
if [ -r /usr/share/bash-completion/bash_completion ]; then
  got=$(PATH="$work/unpacked/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(jet c); COMP_CWORD=1; COMP_LINE="jet c"; COMP_POINT=5
    _jet jet c jet
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$work/unpacked/usr/share/bash-completion/completions/jet")
  [ "$got" = "check compact create " ] || fail "jet c<TAB> offers [$got]"
else
  note "bash-completion missing: completion not tried"
fi

if command -v lintian >/dev/null; then
  # lintian exits non-zero on an error (or when it cannot run); warnings
  # are listed.
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian: $(cat "$work/lintian.txt")"
  grep '^W: ' "$work/lintian.txt" || true
else
  note "lintian missing: the package is not linted"
fi
echo "ok: install and package (Depends: $depends)"
