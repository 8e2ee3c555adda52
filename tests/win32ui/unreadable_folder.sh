#!/usr/bin/env bash
# Runs the window test that compares a tree with a folder of mode 000, which Wine can refuse only
# to a caller without root's capabilities: the tree is made here, the test runs without them.
#
#   tests/win32ui/unreadable_folder.sh WINDOW_TESTS_EXE WINE_TEMPLATE
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 WINDOW_TESTS_EXE WINE_TEMPLATE" >&2
  exit 2
fi
tests=$(realpath "$1")
template=$(realpath "$2")
wine_run=$(dirname "$0")/../../tools/wine-run

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-unreadable.XXXXXX")
cleanup() {
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/S/sub" "$work/T/sub"
echo source >"$work/S/sub/f.txt"
echo target >"$work/T/sub/f.txt"
chmod 000 "$work/T/sub"

without_capabilities=()
if [ "$(id -u)" -eq 0 ]; then
  without_capabilities=(setpriv --inh-caps=-all --bounding-set=-all)
fi
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
VELTRANE_UNREADABLE="$(windows_path "$work/S")|$(windows_path "$work/T")|$(windows_path "$work/T/sub")"
export VELTRANE_UNREADABLE
exec "${without_capabilities[@]}" "$wine_run" --template="$template" --graphics=null "$tests" \
  --gtest_filter=MainWindow.ACompareSaysWhichFoldersCouldNotBeRead
