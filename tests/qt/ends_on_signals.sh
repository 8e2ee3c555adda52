#!/bin/bash
# Starts the real veltrane binary on the offscreen platform and ends it with each signal that
# ends it by default: it must end by that very signal once its copies' temporary files are seen
# to, and keep ignoring a signal that it found ignored at start.
# Usage: ends_on_signals.sh VELTRANE_BINARY
set -euo pipefail
binary=$(realpath "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c 0
export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME=

# Waits until the program's main thread blocks SIGTERM: the signals are then waited for on the
# cleanup's own thread.
wait_until_ready() {
  local pid=$1 mask
  for _ in $(seq 1 300); do
    mask=$(awk '/^SigBlk:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    if [[ -n "$mask" ]] && (((16#$mask >> (15 - 1)) & 1)); then
      return 0
    fi
    sleep 0.05
  done
  echo "veltrane never blocked SIGTERM for its cleanup" >&2
  kill -KILL "$pid" || true
  return 1
}

# check PID EXPECTED_STATUS SIGNAL...: sends the signals in turn and checks how the program ended.
check() {
  local pid=$1 expected=$2
  shift 2
  wait_until_ready "$pid"
  for signal in "$@"; do
    kill "-$signal" "$pid"
  done
  local status=0
  wait "$pid" || status=$?
  if [[ $status -ne $expected ]]; then
    echo "signals $*: veltrane ended with status $status, not $expected" >&2
    exit 1
  fi
  echo "signals $*: status $status"
}

# With job control, a background job starts with every signal at its default.
set -m
for pair in TERM:143 INT:130 HUP:129 QUIT:131; do
  "$binary" >/dev/null 2>&1 &
  check $! "${pair#*:}" "${pair%%:*}"
done
(trap '' HUP && exec "$binary" >/dev/null 2>&1) &
check $! 143 HUP TERM
# Without job control, a background job of a script starts with SIGINT and SIGQUIT ignored.
set +m
"$binary" >/dev/null 2>&1 &
check $! 143 INT QUIT TERM
