#!/usr/bin/env bash
# The Debian package as a user meets it: builds it from the tree (package.sh), checks its
# name and file list, runs lintian (no error allowed), installs it with apt-get, runs the
# installed programs, reads every manual page, lets upsdrvctl find the driver, tries the
# installed bash completion, and removes the package again. Needs root or sudo; for CI
# (.ci/run), not part of ./test.sh. Usage: test-package.sh [PACKAGE] (default: built now).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-package-test.XXXXXX")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed=0
cleanup() {
  [ "$installed" -eq 0 ] || $sudo apt-get purge -y -qq kestrava >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(Kestrava VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
package=${1:-$("$top/packaging/package.sh" "$work")}
[ "$(basename "$package")" = "kestrava_${version}_${arch}.deb" ] || fail "package named $(basename "$package")"

# Every file the package installs, no more and no less.
wanted=(
  /lib/nut/kestrava-nut
  /usr/bin/kestrava /usr/bin/kestrava-cli /usr/bin/kestrava-sim
  /usr/share/applications/kestrava.desktop
  /usr/share/bash-completion/completions/kestrava-cli
  /usr/share/doc/kestrava/README.md /usr/share/doc/kestrava/changelog.gz /usr/share/doc/kestrava/copyright
  /usr/share/doc/kestrava/docs/command-line.md /usr/share/doc/kestrava/docs/installing.md
  /usr/share/doc/kestrava/docs/network-ports.md /usr/share/doc/kestrava/docs/nut-driver.md
  /usr/share/doc/kestrava/docs/simulator.md /usr/share/doc/kestrava/docs/testing.md /usr/share/doc/kestrava/docs/trends.md
  /usr/share/icons/hicolor/16x16/apps/kestrava.png /usr/share/icons/hicolor/32x32/apps/kestrava.png
  /usr/share/icons/hicolor/48x48/apps/kestrava.png /usr/share/icons/hicolor/64x64/apps/kestrava.png
  /usr/share/icons/hicolor/128x128/apps/kestrava.png /usr/share/icons/hicolor/256x256/apps/kestrava.png
  /usr/share/icons/hicolor/scalable/apps/kestrava.svg
  /usr/share/man/man1/kestrava.1.gz /usr/share/man/man1/kestrava-cli.1.gz /usr/share/man/man1/kestrava-sim.1.gz
  /usr/share/man/man8/kestrava-nut.8.gz
)
files=$(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)
diff <(printf '%s\n' "${wanted[@]}" | sort) <(echo "$files") >&2 || fail "the file list differs (< wanted, > packaged)"
dpkg-deb -f "$package" Depends | grep 'libqt6widgets6' >/dev/null || fail "no dependency on Qt computed"
dpkg-deb -f "$package" Suggests | grep -w 'nut-server' >/dev/null || fail "no Suggests: nut-server"

# lintian: errors fail; warnings are printed (docs/installing.md lists those that remain).
lintian --fail-on error "$package" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$package" >/dev/null 2>&1 || fail "lintian reports an error"

package=$(realpath "$package")  # apt-get takes a package file by its path
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
installed=1

[ "$(kestrava-cli --version)" = "kestrava-cli $version" ] || fail "kestrava-cli --version: $(kestrava-cli --version)"
[ "$(kestrava --version)" = "kestrava $version" ] || fail "kestrava --version: $(kestrava --version)"
[ "$(kestrava-sim --version)" = "kestrava-sim $version" ] || fail "kestrava-sim --version"
[ "$(/lib/nut/kestrava-nut -V)" = "kestrava-nut $version" ] || fail "kestrava-nut -V"
kestrava-sim --help | grep -- '--modules' >/dev/null || fail "kestrava-sim --help"

for page in /usr/share/man/man1/kestrava.1.gz /usr/share/man/man1/kestrava-cli.1.gz \
            /usr/share/man/man1/kestrava-sim.1.gz /usr/share/man/man8/kestrava-nut.8.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep '^NAME' >/dev/null || fail "man -l $page shows nothing"
done
man -w kestrava-nut >/dev/null || fail "man does not find kestrava-nut"

# upsdrvctl finds the driver where it looks for drivers.
mkdir "$work/nut"
printf '[kestrava]\n  driver = kestrava-nut\n  port = /dev/ttyS0\n' >"$work/nut/ups.conf"
drivers=$(NUT_CONFPATH="$work/nut" upsdrvctl -t start kestrava 2>&1) || fail "upsdrvctl -t: $drivers"
grep -Eq 'exec: +/lib/nut/kestrava-nut -a kestrava' <<<"$drivers" || fail "upsdrvctl -t: $drivers"

"$top/packaging/test-completion.sh" --installed || fail "the installed completion"

$sudo apt-get purge -y -qq kestrava >/dev/null
installed=0
for file in "${wanted[@]}"; do
  [ ! -e "$file" ] || fail "$file left after removal"
done
echo "test-package: $(basename "$package") built, checked, installed, tried and removed"
