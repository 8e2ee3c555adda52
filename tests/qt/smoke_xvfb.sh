#!/bin/bash
# Starts the real veltrane binary on a private Xvfb display, waits for its window, takes a
# screenshot of the screen, presses Esc and expects the program to end with status 0.
# Usage: smoke_xvfb.sh VELTRANE_BINARY SCREENSHOT.png
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  binary=$1
  shot=$2
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$binary" "$shot"
fi
binary=$2
shot=$3

# Started in an empty folder so that nothing depends on where the test runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

QT_QPA_PLATFORM=xcb "$binary" >"$work/out.txt" 2>&1 &
pid=$!

if ! window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Veltrane$' | head -n 1) ||
   [[ -z "$window" ]]; then
  echo "no Veltrane window appeared" >&2
  cat "$work/out.txt" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 1
import -window root "$shot"
echo "screenshot: $shot"

# Without a window manager nothing gives the window the keyboard; do it by hand.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Escape

for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "veltrane did not end after Esc" >&2
  kill "$pid"
  wait "$pid" || true
  exit 1
fi
status=0
wait "$pid" || status=$?
if [[ $status -ne 0 ]]; then
  echo "veltrane ended with status $status" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
echo "veltrane ended with status 0"
