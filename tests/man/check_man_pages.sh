#!/usr/bin/env bash
# Renders the manual pages as man(1) does and fails on any warning, on an empty page or on a line
# wider than the terminal; then checks that veltrane-cli's --help, its page and the README give
# the same synopsis, so the three cannot drift apart unnoticed.
#   check_man_pages.sh VELTRANE_CLI README PAGE.1...
set -euo pipefail

cli=$1
readme=$2
shift 2
export LC_ALL=C.UTF-8 MANWIDTH=80
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-man.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*" >&2
  failed=1
}

for page in "$@"; do
  name=$(basename "$page")
  man --warnings -l "$page" >"$work/$name.txt" 2>"$work/$name.err" || fail "$name: man failed"
  if [ -s "$work/$name.err" ]; then
    fail "$name: man warns:"
    cat "$work/$name.err" >&2
  fi
  [ -s "$work/$name.txt" ] || fail "$name renders empty"
  wide=$(grep -n '.\{81,\}' "$work/$name.txt" | sed "s/^/$name:/" || true)
  [ -z "$wide" ] || fail "lines wider than 80 columns:"$'\n'"$wide"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "WHAT IT NEVER DOES" \
                 "HIDDEN, SYSTEM AND READ-ONLY ON LINUX" EXAMPLES; do
    grep -qx "$section" "$work/$name.txt" || fail "$name has no $section section"
  done
  echo "ok   $name renders without warnings"
done

cli_page=$(printf '%s\n' "$@" | grep '/veltrane-cli\.1$' || true)
[ -n "$cli_page" ] || fail "no veltrane-cli.1 given"
"$cli" --help >"$work/help.txt"
# The usage lines of --help, without "usage:" and the indent.
sed -n '/^usage:/,/^$/p' "$work/help.txt" | sed 's/^usage://; s/^ *//; /^$/d' >"$work/usage"
[ -s "$work/usage" ] || fail "--help prints no usage lines"
# The page's synopsis as one line of words, since man wraps it to the width.
sed -n '/^SYNOPSIS$/,/^[A-Z]/p' "$work/veltrane-cli.1.txt" | sed '1d;$d' | tr -s ' \n' '  ' \
  >"$work/synopsis"
while IFS= read -r usage; do
  grep -qF -- " $usage " <<<" $(cat "$work/synopsis") " ||
    fail "veltrane-cli.1's synopsis lacks '$usage'"
  grep -qxF -- "$usage" "$readme" || fail "the README's veltrane-cli block lacks '$usage'"
done <"$work/usage"
[ $failed = 0 ] && echo "ok   --help, veltrane-cli.1 and the README give the same synopsis"
exit $failed
