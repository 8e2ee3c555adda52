#!/usr/bin/env bash
# Checks a Debian package made by `cpack --preset deb`: what it holds, its dependencies, lintian,
# the desktop entry and the AppStream file; then installs it with dpkg into a throw-away root and
# compares the worked example of the manual with the installed veltrane-cli.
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
# The window's icon needs Qt's SVG plugin.
grep -q "\(^\|, \)libqt6svg6\($\|[ ,]\)" <<<"$depends" || fail "Depends lacks libqt6svg6: $depends"
[ $failed = 0 ] && ok "contents and dependencies ($(wc -l <"$work/contents") entries)"

# ---- lintian, desktop entry, AppStream ------------------------------------------------------
if lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  ok "lintian finds no error"
else
  fail "lintian:"
  cat "$work/lintian" >&2
fi
dpkg-deb -x "$deb" "$work/unpacked"
if desktop-file-validate "$work/unpacked/usr/share/applications/veltrane.desktop" \
     >"$work/desktop" 2>&1 && ! [ -s "$work/desktop" ]; then
  ok "desktop-file-validate"
else
  fail "desktop-file-validate:"
  cat "$work/desktop" >&2
fi
if [ -n "$metainfo" ]; then
  if appstreamcli validate --no-net "$work/unpacked$metainfo" >"$work/appstream" 2>&1; then
    ok "appstreamcli validate --no-net"
  else
    fail "appstreamcli validate:"
    cat "$work/appstream" >&2
  fi
  grep -q "<release version=\"$version\"" "$work/unpacked$metainfo" ||
    fail "the AppStream file names no release $version"
  grep -q '<screenshot type="default">' "$work/unpacked$metainfo" ||
    fail "the AppStream file shows no screenshot"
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

# The worked example: source S and target T, times in UTC, printed in the C locale.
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
  ok "the installed veltrane-cli compares the worked example"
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
