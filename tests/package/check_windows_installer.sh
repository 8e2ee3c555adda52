#!/usr/bin/env bash
# Checks the Windows installer and zip under Wine: the zip holds the programs and the README; the
# installer, run silently in a fresh Wine prefix, puts them into Program Files with a Start-menu
# folder and an uninstall entry; the installed veltrane-cli.exe compares and copies a pair of
# trees; the silent uninstaller leaves the prefix as it was, and removes only what was installed.
#   check_windows_installer.sh SETUP.exe ZIP VERSION with-window|without-window
set -euo pipefail

setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3
window=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-setup.XXXXXX")
mkdir -p "$work/home" "$work/tmp"
# Everything Wine writes stays in here: no menu entries or icons in the user's own folders.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEPREFIX=$work/prefix TMPDIR=$work/tmp WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine=${WINE:-wine}
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL $*" >&2
  failed=1
}
ok() { echo "ok   $*"; }

files=(LICENSE.txt README.txt veltrane-cli.exe)
links=("Uninstall Veltrane.lnk" "Veltrane README.lnk")
if [ "$window" = with-window ]; then
  files+=(veltrane.exe)
  links+=(Veltrane.lnk)
fi

# ---- the zip ---------------------------------------------------------------------------------
folder=veltrane-$version-win32
expected_zip=$( (echo "$folder/"; printf "$folder/%s\n" "${files[@]}") | sort)
got_zip=$(unzip -Z1 "$zip" | sort)
[ "$got_zip" = "$expected_zip" ] || fail "the zip holds"$'\n'"$got_zip"$'\n'"not"$'\n'"$expected_zip"
unzip -q "$zip" -d "$work/zip"
for program in "${files[@]}"; do
  case $program in
    *.exe)
      resource=$(strings -el "$work/zip/$folder/$program" | grep -A1 -x ProductVersion | tail -n 1)
      [ "$resource" = "$version" ] ||
        fail "$program's version resource says '$resource', not $version"
      ;;
  esac
done
grep -q "^Veltrane $version for Windows"$'\r'"\$" "$work/zip/$folder/README.txt" ||
  fail "README.txt does not begin with the version, in CR LF lines"
grep -q '^ *GNU GENERAL PUBLIC LICENSE'$'\r''$' "$work/zip/$folder/LICENSE.txt" ||
  fail "LICENSE.txt does not hold the GNU GPL in CR LF lines"
# A text about Windows: the command with Windows paths, and none of Linux's tools.
grep -qF 'veltrane-cli.exe compare C:\Photos E:\Backup\Photos' "$work/zip/$folder/README.txt" ||
  fail "README.txt does not show veltrane-cli.exe with Windows paths"
! grep -n -i -e setfattr -e chmod -e 'user\.DOSATTRIB' -e '\\\\' "$work/zip/$folder/README.txt" ||
  fail "README.txt speaks of Linux, or doubles its backslashes"
if [ "$window" = with-window ]; then
  grep -q '^THE WINDOW, VELTRANE.EXE'$'\r''$' "$work/zip/$folder/README.txt" ||
    fail "README.txt has no section on the window"
fi
[ $failed = 0 ] && ok "the zip holds ${files[*]} with version $version"

# ---- a fresh prefix ---------------------------------------------------------------------------
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
c=$WINEPREFIX/drive_c
# The prefix as files and registry, leaving out the temporary folders, where the uninstaller runs
# a copy of itself (Windows deletes such copies itself later).
snapshot() {
  (cd "$c" && find . ! -path './users/*/Temp' ! -path './users/*/Temp/*' ! -path './windows/temp' \
     ! -path './windows/temp/*' | sort)
  grep -ih veltrane "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true
}
snapshot >"$work/before"
run_silently() {  # PROGRAM ARG...: runs it and waits until it and everything it started has ended
  local status=0
  "$wine" "$@" >"$work/run.out" 2>&1 || status=$?
  wineserver -w
  return $status
}

if run_silently "$setup" /S; then
  ok "veltrane-setup.exe /S"
else
  fail "veltrane-setup.exe /S exited with $?"
fi
instdir=$(find "$c" -mindepth 2 -maxdepth 2 -path "$c/Program Files*/Veltrane" | head -n 1)
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Veltrane"
if [ -z "$instdir" ]; then
  fail "nothing installed into Program Files"
  exit 1
fi
installed=$(ls "$instdir" | sort)
expected=$(printf '%s\n' "${files[@]}" uninstall.exe | sort)
[ "$installed" = "$expected" ] || fail "Program Files holds"$'\n'"$installed"$'\n'"not"$'\n'"$expected"
for program in "${files[@]}"; do
  cmp -s "$instdir/$program" "$work/zip/$folder/$program" ||
    fail "the installed $program is not the one of the zip"
done
shortcuts=$(ls "$menu" 2>/dev/null | sort)
[ "$shortcuts" = "$(printf '%s\n' "${links[@]}" | sort)" ] ||
  fail "the Start menu folder holds '$shortcuts'"
grep -q 'Uninstall\\\\Veltrane\]' "$WINEPREFIX/system.reg" ||
  fail "no uninstall entry in the registry"
# The uninstall entry, as the list of installed programs reads it: the program's icon, the size,
# where help is, and the publisher that the programs and the installer name too.
entry=$(sed -n '/Uninstall\\\\Veltrane\]/,/^$/p' "$WINEPREFIX/system.reg")
value() { sed -n "s/^\"$1\"=//p" <<<"$entry"; }
icon_file=uninstall.exe
[ "$window" = with-window ] && icon_file=veltrane.exe
case $(value DisplayIcon) in
  *"\\\\$icon_file,0\"") ;;
  *) fail "the uninstall entry's DisplayIcon is $(value DisplayIcon), not $icon_file" ;;
esac
size=$(value EstimatedSize)
size_kib=$((16#${size#dword:}))
installed_kib=$(du -sk --apparent-size "$instdir" | cut -f1)
[ "$size_kib" -gt 0 ] && [ "$size_kib" -le $((installed_kib + 64)) ] &&
  [ "$size_kib" -ge $((installed_kib / 2)) ] ||
  fail "the uninstall entry's EstimatedSize is $size_kib KiB for $installed_kib KiB installed"
case $(value HelpLink) in
  *'\\README.txt"') ;;
  *) fail "the uninstall entry's HelpLink is '$(value HelpLink)', not the README" ;;
esac
publisher=$(value Publisher)
makers=("$setup" "$instdir/veltrane-cli.exe")
[ "$window" = with-window ] && makers+=("$instdir/veltrane.exe")
for program in "${makers[@]}"; do
  company=$(strings -el "$program" | grep -A1 -x CompanyName | tail -n 1)
  [ "\"$company\"" = "$publisher" ] ||
    fail "$(basename "$program") names its maker '$company', the uninstall entry $publisher"
done
[ $failed = 0 ] && ok "installed into ${instdir#"$c/"} with a Start-menu folder and an uninstall entry"

# ---- the installed veltrane-cli.exe on a pair -----------------------------------------------
export TZ=UTC LC_ALL=C
s=$work/S
t=$work/T
mkdir -p "$s/Sub" "$t/Sub"
make_file() { printf '%s' "$2" >"$1" && touch -d "$3" "$1"; }
make_file "$s/a.txt" "new a" "2026-12-01 10:00:02"
make_file "$t/a.txt" "old a" "2026-12-01 09:00:00"
make_file "$s/Sub/c.txt" "c" "2026-12-01 09:00:00"
make_file "$t/Sub/c.txt" "c" "2026-12-01 09:00:00"
make_file "$t/d.txt" "d" "2026-12-01 09:00:00"
# Paths are written as Windows writes them, with single backslashes.
windows() { printf 'Z:%s' "${1//\//\\}"; }
cli="C:${instdir#"$c"}"
cli="${cli//\//\\}\\veltrane-cli.exe"
tab=$'\t'
T10="01/12/26 10:00:02"
T9="01/12/26 09:00:00"
{
  echo "a.txt${tab}$(windows "$s")${tab}5${tab}$T10${tab}>${tab}$T9${tab}5${tab}$(windows "$t")${tab}a.txt"
  echo "${tab}${tab}${tab}${tab}${tab}$T9${tab}1${tab}$(windows "$t")${tab}d.txt"
  echo "c.txt${tab}$(windows "$s/Sub")${tab}1${tab}$T9${tab}=${tab}$T9${tab}1${tab}$(windows "$t/Sub")${tab}c.txt"
} >"$work/expected"
"$wine" "$cli" compare "$(windows "$s")" "$(windows "$t")" >"$work/rows" 2>"$work/rows.err" ||
  fail "the installed veltrane-cli.exe compare exited with $?"
if diff -u "$work/expected" "$work/rows" >"$work/rows.diff"; then
  ok "the installed veltrane-cli.exe compares a pair"
else
  fail "the installed veltrane-cli.exe gives other rows (- expected, + got):"
  cat "$work/rows.diff" "$work/rows.err" >&2
fi
# The notes on stderr name their folders the same way.
"$wine" "$cli" compare "$(windows "$work/missing")" "$(windows "$t")" >/dev/null 2>"$work/note" ||
  true
grep -qF "'$(windows "$work/missing")'" "$work/note" ||
  fail "the note on a missing root does not name it as Windows writes it: $(cat "$work/note")"
"$wine" "$cli" sync --newer-source "$(windows "$s")" "$(windows "$t")" >"$work/sync" 2>&1 ||
  fail "the installed veltrane-cli.exe sync exited with $?"
[ "$(cat "$t/a.txt")" = "new a" ] && [ "$(tail -n 1 "$work/sync")" = "1 copied, 0 skipped, 0 failed" ] ||
  fail "sync --newer-source did not copy exactly a.txt: $(cat "$work/sync")"
[ "$("$wine" "$cli" --version)" = "veltrane-cli $version" ] || fail "veltrane-cli.exe --version"
wineserver -w

# ---- uninstalled ------------------------------------------------------------------------------
uninstaller="${cli%\\*}\\uninstall.exe"
run_silently "$uninstaller" /S || fail "uninstall.exe /S exited with $?"
snapshot >"$work/after"
if diff -u "$work/before" "$work/after" >"$work/left"; then
  ok "uninstall.exe /S leaves the prefix as it was"
else
  fail "uninstall.exe /S leaves the prefix changed (- before, + after):"
  cat "$work/left" >&2
fi

# A file of the user's in the program's folder stays, and so does the folder.
run_silently "$setup" /S || fail "the second veltrane-setup.exe /S exited with $?"
echo "mine" >"$instdir/notes.txt"
run_silently "$uninstaller" /S || fail "the second uninstall.exe /S exited with $?"
left=$(ls -A "$instdir" 2>/dev/null || true)
[ "$left" = notes.txt ] || fail "uninstalling beside a file of the user's left '$left', not notes.txt"
[ $failed = 0 ] && ok "uninstall.exe removes only what was installed"

exit $failed
