#!/bin/bash
# Starts a real Veltrane window (the Qt program, or veltrane.exe through tools/wine-run) on a
# private Xvfb display, waits for its window, takes a screenshot of the screen, presses Esc and
# expects the program to end with status 0.
# Usage: smoke_xvfb.sh SCREENSHOT.png COMMAND [ARGUMENT...]
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside "$@"
fi
shot=$2
shift 2
name=$(basename "${@: -1}")

# Started in an empty folder so that nothing depends on where the test runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$@" >"$work/out.txt" 2>&1 &
pid=$!

# Wine sets up its prefix first, which can take a while on a cold start.
if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Veltrane$' | head -n 1) ||
   [[ -z "$window" ]]; then
  echo "no Veltrane window appeared" >&2
  cat "$work/out.txt" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  exit 1
fi
sleep 2
import -window root "$shot"
echo "screenshot: $shot"

# Without a window manager nothing gives the window the keyboard; do it by hand.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Escape

for _ in $(seq 1 200); do
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "$name did not end after Esc" >&2
  kill "$pid"
  wait "$pid" || true
  exit 1
fi
status=0
wait "$pid" || status=$?
if [[ $status -ne 0 ]]; then
  echo "$name ended with status $status" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
echo "$name ended with status 0"
