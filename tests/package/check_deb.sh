#!/usr/bin/env bash
# Checks a Debian package made by `cpack --preset deb`: what it holds, its dependencies, lintian,
# the hardening of its programs, the licence, the desktop entry and the AppStream file; then
# installs it with dpkg into a throw-away root, sees the installed window show its icon without
# the SVG one, and compares and syncs a small pair of trees with the installed veltrane-cli.
#   check_deb.sh PACKAGE.deb VERSION
set -euo pipefail

deb=$(realpath "$1")
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*" >&2
  failed=1
}
ok() { echo "ok   $*"; }

# ---- what the package holds ----------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's#^\./#/#; s#/$##' >"$work/contents"
metainfo=$(grep -E '^/usr/share/metainfo/[^/]+\.metainfo\.xml$' "$work/contents" || true)
for path in /usr/bin/veltrane /usr/bin/veltrane-cli /usr/share/applications/veltrane.desktop \
            /usr/share/icons/hicolor/scalable/apps/veltrane.svg \
            /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/veltrane.png \
            /usr/share/man/man1/veltrane.1.gz /usr/share/man/man1/veltrane-cli.1.gz \
            /usr/share/doc/veltrane/copyright /usr/share/doc/veltrane/changelog.gz; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
[ -n "$metainfo" ] || fail "the package holds no AppStream file in /usr/share/metainfo"
outside=$(grep -v '^/usr\(/\|$\)' "$work/contents" | grep -vx '/\?' || true)
[ -z "$outside" ] || fail "the package puts files outside /usr: $outside"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
# dpkg-shlibdeps names the libraries the programs link, each with its lowest version.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libicu libqt6widgets6; do
  grep -q "\(^\|, \)$library[^,]* (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Without Qt's SVG module the window finds only the PNG icons; the list's font wants Liberation Sans.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q '\(^\|, \)fonts-liberation\($\|,\)' <<<"$recommends" ||
  fail "Recommends lacks fonts-liberation: $recommends"
[ $failed = 0 ] && ok "contents and dependencies ($(wc -l <"$work/contents") entries)"

# ---- lintian, hardening, licence, desktop entry, AppStream ----------------------------------
# No tag of lintian --pedantic, and no hardening tag among its informational ones either.
lintian --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>"$work/lintian.err" || true
lintian --pedantic -I --tag-display-limit 0 "$deb" 2>/dev/null | grep ' hardening-' >>"$work/lintian" || true
if ! [ -s "$work/lintian" ]; then
  ok "lintian --pedantic finds nothing, and no hardening tag"
else
  fail "lintian --pedantic:"
  cat "$work/lintian" "$work/lintian.err" >&2
fi
dpkg-deb -x "$deb" "$work/unpacked"
# Debian 12's C start-up files carry no control-flow marking, so no program linked on it is
# marked as a whole, however its own code was compiled: hardening-check is not asked about that.
# The window calls no C library function that _FORTIFY_SOURCE could check (see the package's
# lintian override); the command, built with the same flags, shows the checked ones.
for program in veltrane veltrane-cli; do
  options=(--nocfprotection)
  [ $program = veltrane ] && options+=(--nofortify)
  if hardening-check "${options[@]}" "$work/unpacked/usr/bin/$program" >"$work/hardening" 2>&1; then
    ok "hardening-check $program"
  else
    fail "hardening-check $program:"
    cat "$work/hardening" >&2
  fi
done
placeholders=$( (dpkg-deb -I "$deb" control; cat "$work/unpacked/usr/share/metainfo/"*) |
  grep -i 'example\.\(org\|com\|net\)' || true)
[ -z "$placeholders" ] || fail "the package names a placeholder: $placeholders"
copyright=$work/unpacked/usr/share/doc/veltrane/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -qx 'License: GPL-3+' "$copyright" ||
  fail "the copyright file is not in the machine-readable format, or names no GPL-3+"
if desktop-file-validate "$work/unpacked/usr/share/applications/veltrane.desktop" \
     >"$work/desktop" 2>&1 && ! [ -s "$work/desktop" ]; then
  ok "desktop-file-validate"
else
  fail "desktop-file-validate:"
  cat "$work/desktop" >&2
fi
if [ -n "$metainfo" ]; then
  # Not --no-net: any URL it names must be one that exists.
  if appstreamcli validate --pedantic "$work/unpacked$metainfo" >"$work/appstream" 2>&1; then
    ok "appstreamcli validate --pedantic"
  else
    fail "appstreamcli validate:"
    cat "$work/appstream" >&2
  fi
  grep -q "<release version=\"$version\"" "$work/unpacked$metainfo" ||
    fail "the AppStream file names no release $version"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$work/unpacked$metainfo" ||
    fail "the AppStream file names no project licence"
fi

# ---- installed into a throw-away root -------------------------------------------------------
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root holds no libraries, so dpkg cannot see the dependencies there; the host has them.
dpkg_root=(dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends
           --log=/dev/null)
if "${dpkg_root[@]}" -i "$deb" >"$work/dpkg" 2>&1; then
  ok "dpkg installs the package into a throw-away root"
else
  fail "dpkg -i:"
  cat "$work/dpkg" >&2
fi
cli=$root/usr/bin/veltrane-cli
for program in veltrane veltrane-cli; do
  said=$(DISPLAY= WAYLAND_DISPLAY= "$root/usr/bin/$program" --version 2>&1 || true)
  [ "$said" = "$program $version" ] || fail "the installed $program --version says '$said'"
done

# The window shows its icon from the theme's PNGs alone, as where Qt reads no SVG (no
# libqt6svg6): the installed icons without the scalable one, on an Xvfb display of the check's
# own.
mkdir -p "$work/share"
cp -r "$root/usr/share/icons" "$work/share/"
rm -r "$work/share/icons/hicolor/scalable"
display=78
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do DISPLAY=:$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=:$display XDG_DATA_DIRS=$work/share:/usr/share XDG_RUNTIME_DIR=$work \
  "$root/usr/bin/veltrane" >/dev/null 2>&1 &
window=$!
id=""
for _ in $(seq 100); do
  id=$(DISPLAY=:$display xdotool search --onlyvisible --name '^Veltrane$' 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && break
  sleep 0.1
done
icon=$( [ -n "$id" ] && DISPLAY=:$display xprop -id "$id" _NET_WM_ICON 2>&1 | head -n 2 || true)
kill "$window" "$xvfb" 2>/dev/null || true
wait "$window" "$xvfb" 2>/dev/null || true
if grep -q 'Icon (' <<<"$icon"; then
  ok "the installed window shows its icon from the PNGs alone"
else
  fail "the installed window shows no icon without the SVG one: ${icon:-no window came up}"
fi

# A small pair: source S and target T, times in UTC, printed in the C locale.
export TZ=UTC LC_ALL=C
s=$work/S
t=$work/T
mkdir -p "$s/Sub" "$t/Sub" "$t/Old"
make_file() { printf '%s' "$2" >"$1" && touch -d "$3" "$1"; }
ten="2026-12-01 10:00:02"
nine="2026-12-01 09:00:00"
make_file "$s/a.txt" "new a" "$ten"
make_file "$s/b.txt" "b" "$nine"
make_file "$s/Sub/c.txt" "c" "$nine"
make_file "$s/Sub/g.txt" "g" "$nine"
make_file "$t/a.txt" "old a" "$nine"
make_file "$t/d.txt" "d" "$nine"
make_file "$t/Sub/c.txt" "c" "$nine"
make_file "$t/Sub/e.txt" "e" "$nine"
make_file "$t/Old/f.txt" "f" "$nine"
T10="01/12/26 10:00:02"
T9="01/12/26 09:00:00"
tab=$'\t'
{
  echo "a.txt${tab}$s${tab}5${tab}$T10${tab}>${tab}$T9${tab}5${tab}$t${tab}a.txt"
  echo "b.txt${tab}$s${tab}1${tab}$T9"
  echo "${tab}${tab}${tab}${tab}${tab}$T9${tab}1${tab}$t${tab}d.txt"
  # the two files of Sub come in the order the file system lists them
  for name in $(ls -f "$s/Sub" | grep -v '^\.\.\?$'); do
    case $name in
      c.txt) echo "c.txt${tab}$s/Sub${tab}1${tab}$T9${tab}=${tab}$T9${tab}1${tab}$t/Sub${tab}c.txt" ;;
      g.txt) echo "g.txt${tab}$s/Sub${tab}1${tab}$T9" ;;
    esac
  done
  echo "${tab}${tab}${tab}${tab}${tab}$T9${tab}1${tab}$t/Old${tab}f.txt"
} >"$work/expected"
"$cli" compare "$s" "$t" >"$work/rows" 2>"$work/rows.err" || fail "veltrane-cli compare failed"
if diff -u "$work/expected" "$work/rows" >"$work/rows.diff"; then
  ok "the installed veltrane-cli compares a small pair of trees"
else
  fail "the installed veltrane-cli gives other rows (- expected, + got):"
  cat "$work/rows.diff" "$work/rows.err" >&2
fi
"$cli" sync --newer-source "$s" "$t" >"$work/sync" || fail "veltrane-cli sync failed"
[ "$(cat "$t/a.txt")" = "new a" ] && [ "$(tail -n 1 "$work/sync")" = "1 copied, 0 skipped, 0 failed" ] ||
  fail "sync --newer-source did not copy exactly a.txt: $(cat "$work/sync")"

if "${dpkg_root[@]}" --purge veltrane >"$work/purge" 2>&1; then
  left=$(find "$root" -mindepth 1 ! -path "$root/var/lib/dpkg*" ! -type d)
  [ -z "$left" ] || fail "dpkg --purge left files behind: $left"
  [ $failed = 0 ] && ok "dpkg --purge removes it again"
else
  fail "dpkg --purge:"
  cat "$work/purge" >&2
fi

exit $failed
