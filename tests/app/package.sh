#!/usr/bin/env bash
# What `cmake --install` puts on a system, and the Debian package `cpack`
# makes of it: the two programs, the icon in the hicolor theme, the desktop
# entry, and the run-time dependencies.
#   package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

expected="usr/bin/jet
usr/bin/quelda
usr/share/applications/quelda.desktop
usr/share/icons/hicolor/16x16/apps/quelda.png
usr/share/icons/hicolor/32x32/apps/quelda.png"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "cmake --install put [$installed], expected [$expected]"
grep -qx 'Name=Quelda' "$work/root/usr/share/applications/quelda.desktop" || fail "desktop entry not named Quelda"
grep -qx 'Exec=quelda' "$work/root/usr/share/applications/quelda.desktop" || fail "desktop entry does not start quelda"
for size in 16 32; do
  file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/quelda.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon is not a $size by $size PNG"
done

if ! command -v cpack >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "note: cpack or dpkg-deb missing: the Debian package is not checked"
  exit 0
fi
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/quelda_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = quelda ] || fail "package not named quelda"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.0 ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 fonts-crosextra-carlito; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "package does not depend on $p: $depends"
done
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$packaged" = "$expected" ] || fail "package holds [$packaged], expected [$expected]"
echo "ok: install and package (Depends: $depends)"
