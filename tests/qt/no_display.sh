#!/bin/sh
# Without a display the window program says so in one line on stderr and ends with status 1,
# not with Qt's abort:  no_display.sh VELTRANE
set -u
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for platform in "" xcb wayland; do
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" "$1" >/dev/null 2>"$err"
  status=$?
  if [ "$status" -ne 1 ]; then
    echo "QT_QPA_PLATFORM='$platform': exit status $status, not 1" >&2
    cat "$err" >&2
    exit 1
  fi
  if [ "$(wc -l <"$err")" -ne 1 ] || ! grep -q '^veltrane: cannot open the window' "$err"; then
    echo "QT_QPA_PLATFORM='$platform': stderr is not the one line:" >&2
    cat "$err" >&2
    exit 1
  fi
done
echo "one line and status 1"
