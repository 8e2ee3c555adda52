#!/bin/sh
# Writes the README.txt of the Windows programs from README.txt.in, with the section on the window
# when the window is built, in the CR LF line ends Notepad expects.
#   make_readme.sh OUTPUT VERSION with-window|without-window
set -eu
out=$1
version=$2
window=$3
here=$(dirname "$0")
if [ "$window" = with-window ]; then
  programs="veltrane.exe is the window, veltrane-cli.exe the command for scripts."
  section=$here/README-window.txt
else
  programs="veltrane-cli.exe is the command for scripts."
  section=/dev/null
fi
# @WINDOW@ stands alone on its line: the section replaces that line.
sed -e "s|@VERSION@|$version|" -e "s|@PROGRAMS@|$programs|" -e "/^@WINDOW@\$/{r $section" -e 'd}' \
  "$here/README.txt.in" | sed 's/$/\r/' >"$out.tmp"
mv "$out.tmp" "$out"
