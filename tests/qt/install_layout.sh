#!/bin/bash
# Installs the build into a scratch prefix and checks that the program, its desktop entry and its
# icon land where desktops look for them.
# Usage: install_layout.sh BUILD_DIR SCRATCH_PREFIX BINDIR DATADIR
set -euo pipefail
build=$1
prefix=$2
bindir=$3
datadir=$4

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() {
  if [[ ! -e "$prefix/$1" ]]; then
    echo "missing after install: $1" >&2
    fail=1
  fi
}
check "$bindir/veltrane"
check "$datadir/applications/veltrane.desktop"
check "$datadir/icons/hicolor/scalable/apps/veltrane.svg"
if [[ $fail -eq 0 ]]; then
  [[ -x "$prefix/$bindir/veltrane" ]] || { echo "veltrane is not executable" >&2; fail=1; }
  grep -qx 'Exec=veltrane' "$prefix/$datadir/applications/veltrane.desktop" ||
    { echo "desktop entry does not start veltrane" >&2; fail=1; }
  grep -qx 'Icon=veltrane' "$prefix/$datadir/applications/veltrane.desktop" ||
    { echo "desktop entry does not name the icon" >&2; fail=1; }
  grep -q '<svg' "$prefix/$datadir/icons/hicolor/scalable/apps/veltrane.svg" ||
    { echo "icon is not an SVG" >&2; fail=1; }
fi
rm -rf "$prefix"
exit $fail
