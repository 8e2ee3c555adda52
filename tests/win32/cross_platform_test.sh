#!/usr/bin/env bash
# Runs `veltrane-cli compare` of the Linux build and `veltrane-cli.exe compare` of the Windows
# build (under Wine) on one generated pair of trees, and checks that they give the same rows once
# the Windows separators and drive are mapped back, then does the same for `sync`.
#
#   tests/win32/cross_platform_test.sh LINUX_CLI WINDOWS_CLI_EXE [WINE_RUN]
#
# The trees hold nothing on which the platforms are meant to differ: no two names in one folder
# differ only in case, and no two differ first in punctuation, whose order is each platform's own
# collation's (ICU puts "_" before ".", CompareStringA after). They do hold what both must treat alike: hidden and system folders and
# files, read-only files, names with a leading dot, times the packed form cannot hold, years after
# 2038, files over 4 GiB, empty folders, folders on one side only, a link loop, and names and
# roots beyond ASCII (which Windows holds in its ANSI code page, 1252 here).
#
# Within one folder the file system's enumeration order decides the order of a listing, and Wine
# enumerates sorted where Linux does not; so the top-level rows (sorted by name on both) must come
# in the same order, and all rows must be the same rows.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 LINUX_CLI WINDOWS_CLI_EXE [WINE_RUN]" >&2
  exit 2
fi
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
wine_run=${3:-$(dirname "$0")/../../tools/wine-run}

# The roots hold a character beyond ASCII, as a Windows user's folders often do.
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-cross-café.XXXXXX")
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${VELTRANE_KEEP:-}" ] && trap - EXIT

export LC_ALL=C
# Every Wine run gets a fresh prefix, copied from one set up once here.
export VELTRANE_WINE_TEMPLATE="$work/wine-template"
passed=0
failed=0

# ---- the pair of trees -------------------------------------------------------------------------

base=1700000000  # 2023-11-14 22:13:20 UTC

set_dos_attributes() {  # path hex: hidden 0x2, system 0x4, as Wine and Samba store them
  setfattr -n user.DOSATTRIB -v "\"$2\"" "$1"  # quoted: a bare 0x... would be read as hex bytes
}

# file ROOT RELATIVE SIZE SECONDS
file() {
  mkdir -p "$(dirname "$1/$2")"
  head -c "$3" /dev/zero | tr '\0' 'v' >"$1/$2"
  touch -d "@$4" "$1/$2"
}

populate() {  # ROOT SIDE(0 source, 1 target)
  local root=$1 side=$2 h=0
  local folders=("" "Docs" "Docs/Drafts" "Music" "Music/Live/2019" ".config" "Mixed Case"
                 "Größe" "Größe/Über"
                 "Both Hidden" "Hidden Source" "Hidden Target")
  if [ "$side" = 0 ]; then
    folders+=("Only Source" "Only Source/Deep")
  else
    folders+=("Only Target" "Only Target/Deeper/Deepest" "System Target")
  fi
  local names=("a.txt" "Note.md" "IMG_0001.JPG" "x" "zeta.DAT" "dot.tar.gz" ".profile" "café.txt"
               "mixed Case.Name" "9lives" "under_score")
  for folder in "${folders[@]}"; do
    h=$(( (h * 7 + ${#folder} + 3) % 11 ))
    mkdir -p "$root/$folder"
    for i in "${!names[@]}"; do
      local k=$(( (i + h) % 6 ))
      # each side drops a different name now and then
      if { [ "$side" = 0 ] && [ $k = 5 ]; } || { [ "$side" = 1 ] && [ $k = 4 ]; }; then
        continue
      fi
      local hours=$(( side == 0 ? (i * 7 + h) % 3 : (i * 5 + h) % 3 ))
      file "$root" "${folder:+$folder/}${names[$i]}" $(( i * 37 + h )) $(( base + hours * 3600 ))
    done
  done
  mkdir -p "$root/Empty/Inside Empty"

  # Times that need care: before 1980 (no time), the 2038 and 2044 boundaries, the last year,
  # and two writes one second apart inside one two-second slot.
  file "$root" "Docs/1975.txt" 5 $(( 157766400 + side ))          # 1975-01-01
  file "$root" "Docs/2038.txt" 5 $(( 2147483640 + side * 7200 ))   # 2038-01-19
  file "$root" "Docs/2050.txt" 5 $(( 2539036800 - side * 3600 ))   # 2050-06-15
  file "$root" "Docs/2107.txt" 5 $(( 4354819200 + side * 60 ))     # 2107-12-31
  file "$root" "slot.txt" 1 $(( base + 2 + side ))                 # :02 and :03, one slot

  truncate -s $(( (5 << 30) + 7 )) "$root/Music/big.iso"
  touch -d "@$base" "$root/Music/big.iso"  # equal: a sync copies no 5 GiB

  # Hidden and system files are listed like any other; read-only ones too.
  set_dos_attributes "$root/Docs/a.txt" 0x2
  set_dos_attributes "$root/Docs/Note.md" 0x4
  chmod a-w "$root/Music/x"

  # Hidden or system folders are not collected on their own side, with all inside them.
  set_dos_attributes "$root/Both Hidden" 0x12
  if [ "$side" = 0 ]; then
    set_dos_attributes "$root/Hidden Source" 0x12
    mkdir -p "$root/Hidden Source/Below"
    file "$root" "Hidden Source/Below/under-hidden.txt" 3 "$base"
    # Links back up the tree, to a folder the walk met as a plain subfolder and to the root
    # itself: neither collected nor entered, on either platform.
    ln -s .. "$root/Docs/Drafts/up"
    ln -s ../../.. "$root/Music/Live/2019/top"
  else
    set_dos_attributes "$root/Hidden Target" 0x12
    set_dos_attributes "$root/System Target" 0x14
  fi
}

populate "$work/src" 0
populate "$work/dst" 1

# ---- running both builds -----------------------------------------------------------------------

windows_path() {  # /tmp/x/src -> Z:\tmp\x\src (Wine's drive Z: is /)
  printf 'Z:%s' "${1//\//\\}"
}

# The Windows output, which writes its paths with single backslashes as Windows does, with the
# Windows roots replaced by the Linux ones and every other separator turned into '/'; no
# generated name holds a backslash.
to_linux() {
  local line src_win dst_win
  src_win=$(windows_path "$work/src")
  dst_win=$(windows_path "$work/dst")
  while IFS= read -r line; do
    line=${line//"$src_win"/"$work/src"}
    line=${line//"$dst_win"/"$work/dst"}
    printf '%s\n' "${line//\\//}"
  done
}

# The rows whose source or target folder is a root itself: the top level, in sorted order.
top_level() {
  awk -F '\t' -v s="$work/src" -v d="$work/dst" '$2 == s || $8 == d' "$1"
}

check() {  # NAME LINUX_OUTPUT WINDOWS_OUTPUT_MAPPED
  local name=$1
  if ! [ -s "$2" ]; then
    echo "FAIL $name: the Linux build printed nothing" >&2
    failed=$((failed + 1))
    return
  fi
  local same=1
  diff -u <(top_level "$2") <(top_level "$3") >"$work/$name.top.diff" || same=0
  diff -u <(sort "$2") <(sort "$3") >"$work/$name.diff" || same=0
  if [ $same = 1 ]; then
    echo "ok   $name ($(wc -l <"$2") lines)"
    passed=$((passed + 1))
  else
    echo "FAIL $name: the builds differ (- Linux, + Windows):" >&2
    cat "$work/$name.top.diff" "$work/$name.diff" >&2
    failed=$((failed + 1))
  fi
}

run_linux() { "$linux_cli" "$@"; }
run_windows() {
  local command=$1
  shift
  local args=() arg
  for arg in "$@"; do
    case $arg in
      /*) args+=("$(windows_path "$arg")") ;;
      *) args+=("$arg") ;;
    esac
  done
  # Wine reads the Linux names as UTF-8 under this locale, whose ANSI code page is 1252; the
  # program writes that code page, which is turned back into UTF-8 to compare.
  LC_ALL=C.UTF-8 "$wine_run" "$windows_cli" "$command" "${args[@]}" | iconv -f CP1252 -t UTF-8 |
    to_linux
  return "${PIPESTATUS[0]}"
}

for zone in UTC Europe/Berlin; do
  if [ "$zone" != UTC ] && ! [ -e "/usr/share/zoneinfo/$zone" ]; then
    continue
  fi
  export TZ=$zone
  run_linux compare "$work/src" "$work/dst" >"$work/compare.linux"
  run_windows compare "$work/src" "$work/dst" >"$work/compare.windows"
  check "compare-${zone//\//-}" "$work/compare.linux" "$work/compare.windows"
done
export TZ=UTC

# The same synchronisation on two copies of the pair: the same copies, then the same rows.
for build in linux windows; do
  cp -a "$work/src" "$work/src.$build"
  cp -a "$work/dst" "$work/dst.$build"
done
set +e
run_linux sync --newer-source --newer-target "$work/src.linux" "$work/dst.linux" \
  | sed "s#$work/\(src\|dst\)\.linux#$work/\1#g" >"$work/sync.linux"
run_windows sync --newer-source --newer-target "$work/src.windows" "$work/dst.windows" \
  | sed "s#$work/\(src\|dst\)\.windows#$work/\1#g" >"$work/sync.windows"
set -e
check sync "$work/sync.linux" "$work/sync.windows"
run_linux compare "$work/src.linux" "$work/dst.linux" \
  | sed "s#$work/\(src\|dst\)\.linux#$work/\1#g" >"$work/after.linux"
run_windows compare "$work/src.windows" "$work/dst.windows" \
  | sed "s#$work/\(src\|dst\)\.windows#$work/\1#g" >"$work/after.windows"
check compare-after-sync "$work/after.linux" "$work/after.windows"

# A root that does not exist looks empty; an empty one is a usage error. Same rows, same status.
cases=("missing-root|compare|$work/missing|$work/dst"
       "empty-root|compare||$work/dst"
       "unknown-flag|sync|--bogus|$work/src|$work/dst")
for entry in "${cases[@]}"; do
  IFS='|' read -r -a words <<<"$entry"
  name=${words[0]}
  words=("${words[@]:1}")
  set +e
  run_linux "${words[@]}" >"$work/args.linux" 2>/dev/null
  linux_status=$?
  run_windows "${words[@]}" >"$work/args.windows" 2>/dev/null
  windows_status=$?
  set -e
  if [ "$linux_status" != "$windows_status" ]; then
    echo "FAIL $name: exit status $linux_status on Linux, $windows_status on Windows" >&2
    failed=$((failed + 1))
  elif [ -s "$work/args.linux" ]; then
    check "$name" "$work/args.linux" "$work/args.windows"
  elif [ -s "$work/args.windows" ]; then
    echo "FAIL $name: only the Windows build printed rows" >&2
    failed=$((failed + 1))
  else
    echo "ok   $name (exit status $linux_status, no rows)"
    passed=$((passed + 1))
  fi
done

echo "cross-platform: $passed passed, $failed failed"
[ "$failed" = 0 ]
