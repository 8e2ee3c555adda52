#!/usr/bin/env bash
# A folder that cannot be read is named, as the Linux build names it. Wine reads files with the
# caller's rights, so the Windows program runs without the capabilities that let root read a
# folder of mode 000.
#
#   tests/win32/unreadable_folder_test.sh cli WINDOWS_CLI_EXE WINE_TEMPLATE
#     veltrane-cli.exe writes one note on stderr with the folder and the system's reason, and
#     `compare` exits 1; a folder that is not there looks empty without a word.
#   tests/win32/unreadable_folder_test.sh window WINDOW_TESTS_EXE WINE_TEMPLATE
#     runs the window test that compares such a tree, naming the roots and the folder in
#     VELTRANE_UNREADABLE (SOURCE|TARGET|UNREADABLE).
set -euo pipefail

if [ $# -ne 3 ] || { [ "$1" != cli ] && [ "$1" != window ]; }; then
  echo "usage: $0 cli|window PROGRAM_EXE WINE_TEMPLATE" >&2
  exit 2
fi
mode=$1
program=$(realpath "$2")
template=$(realpath "$3")
wine_run=$(dirname "$0")/../../tools/wine-run

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-unreadable.XXXXXX")
cleanup() {
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/a/sub" "$work/a/only" "$work/b/sub"
echo source >"$work/a/sub/f.txt"
echo target >"$work/b/sub/f.txt"
echo alone >"$work/a/only/g.txt"
chmod 000 "$work/b/sub"

without_capabilities=()
if [ "$(id -u)" -eq 0 ]; then
  without_capabilities=(setpriv --inh-caps=-all --bounding-set=-all)
fi
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

if [ "$mode" = window ]; then
  VELTRANE_UNREADABLE="$(windows_path "$work/a")|$(windows_path "$work/b")|$(windows_path "$work/b/sub")"
  export VELTRANE_UNREADABLE
  "${without_capabilities[@]}" "$wine_run" --template="$template" --graphics=null "$program" \
    --gtest_filter=MainWindow.ACompareSaysWhichFoldersCouldNotBeRead
  exit
fi

status=0
"${without_capabilities[@]}" "$wine_run" --template="$template" "$program" compare \
  "$(windows_path "$work/a")" "$(windows_path "$work/b")" >"$work/out" 2>"$work/err" || status=$?

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
[ "$status" -eq 1 ] || fail "compare exited $status, not 1"
expected="veltrane-cli: note: folder '$(windows_path "$work/b/sub")' could not be read; it is compared as far as it was read: "
notes=$(grep -c '^veltrane-cli: note: ' "$work/err" || true)
[ "$notes" -eq 1 ] || fail "$notes notes, not one"
grep -qF -- "$expected" "$work/err" || fail "no note naming the unreadable folder"
# The folder only the source holds has no counterpart, which is no failure.
grep -qF 'only' "$work/err" && fail "the missing counterpart of a one-sided folder was noted"
# The unreadable folder looks empty: its counterpart's file is a source-only row.
grep -qP '^f\.txt\t.*\\sub\t' "$work/out" || fail "no row for the file of the folder read"
if [ $failed -ne 0 ]; then
  echo "--- stdout" >&2
  cat "$work/out" >&2
  echo "--- stderr" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "ok   an unreadable folder is named and compare exits 1; a missing one is not named"
