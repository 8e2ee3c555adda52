#!/bin/sh
# Writes the README.txt of the Windows programs: a short note on what differs on Windows, then the
# manual pages rendered as plain text, with the CR LF line ends Notepad expects.
#   make_readme.sh OUTPUT VERSION PAGE.1...
set -eu
out=$1
version=$2
shift 2
programs="veltrane-cli.exe is the command for scripts."
for page in "$@"; do
  case $page in
    */veltrane.1 | veltrane.1) programs="veltrane.exe is the window, veltrane-cli.exe the command for scripts." ;;
  esac
done
{
  cat <<NOTE
Veltrane $version for Windows

$programs The manual below
was written for Linux; on Windows a file's own read-only, hidden and system attributes
are used, names are compared as Windows compares them (A.TXT and a.txt are one name),
and paths are written with \\ as on Windows, for example:

  veltrane-cli.exe compare C:\\Photos E:\\Backup\\Photos
  veltrane-cli.exe sync --newer-source C:\\Photos E:\\Backup\\Photos

NOTE
  for page in "$@"; do
    [ -n "$page" ] || continue
    echo
    MANWIDTH=80 MAN_KEEP_FORMATTING='' man -E ascii -l "$page" | col -b -x
  done
} | sed 's/$/\r/' >"$out.tmp"
mv "$out.tmp" "$out"
