#!/usr/bin/env bash
# Takes a picture of every page of the Windows installer and of its uninstaller under Wine, on an
# Xvfb display of its own, walking through them with the keyboard as a user would: the licence,
# the folder, the finish page (which starts the window), then the uninstaller's confirmation and
# finish pages. The pictures are for a person to look at; the script checks only that each page
# came up.
#   installer_screenshots.sh SETUP.exe OUTPUT_FOLDER
set -euo pipefail

setup=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-setup-pages.XXXXXX")
mkdir -p "$work/home" "$work/tmp"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEPREFIX=$work/prefix TMPDIR=$work/tmp WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
wine=${WINE:-wine}

# A display number no one uses: the first whose lock file is free.
display=77
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$display
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$wine" wineboot --init >/dev/null 2>&1
wineserver -w

failed=0
# Waits until a window whose title holds TITLE is shown, then pictures it as OUTPUT_FOLDER/NAME.png.
page() {  # NAME TITLE
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  if [ -z "$id" ]; then
    echo "FAIL no window '$2' for the page $1" >&2
    failed=1
    return 1
  fi
  sleep 1  # the page's controls are drawn after its window shows
  import -window root "$out/$1.png"
  echo "ok   $1: $out/$1.png"
}
press() { xdotool key "$@"; sleep 0.5; }

"$wine" "$setup" >"$work/setup.log" 2>&1 &
page 1-licence "Veltrane .* Setup" && press Return    # I Agree
page 2-folder "Veltrane .* Setup" && press Return     # Install
sleep 3
page 3-finish "Veltrane .* Setup" && press Return     # Finish, with "Start Veltrane" ticked
page 4-window "^Veltrane$" || true
wineserver -k >/dev/null 2>&1 || true
wineserver -w

uninstaller=$(find "$WINEPREFIX/drive_c" -path '*/Veltrane/uninstall.exe' | head -n 1)
"$wine" "$uninstaller" >"$work/uninstall.log" 2>&1 &
page 5-uninstall-confirm "Veltrane .* Uninstall" && press Return   # Uninstall
sleep 3
page 6-uninstall-finish "Veltrane .* Uninstall" && press Return    # Finish
wineserver -w
exit $failed
