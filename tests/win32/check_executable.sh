#!/usr/bin/env bash
# Checks that a Windows program of this build is a 32-bit (PE32, i386) executable that needs no
# DLL beyond the ones every Windows installation has, and that it is hardened: Windows may load it
# at a random address (DYNAMIC_BASE, with the relocations that needs), keeps its data from being
# run (NX_COMPAT), and its functions check their stacks (the stack protector's failure routine is
# linked in): check_executable.sh PROGRAM.exe [OBJDUMP]
set -euo pipefail

program=$1
objdump=${2:-i686-w64-mingw32-objdump}
# The system's own DLLs; the C++ and GCC runtimes are linked in statically.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|comctl32|comdlg32|msvcrt|ws2_32)\.dll$'

kind=$(file -b "$program")
case $kind in
  "PE32 executable"*"Intel 80386"*) ;;
  *)
    echo "FAIL $program is not a 32-bit Windows executable: $kind" >&2
    exit 1
    ;;
esac

dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
  echo "FAIL $program: objdump lists no DLL at all" >&2
  exit 1
fi
foreign=$(printf '%s\n' "$dlls" | tr '[:upper:]' '[:lower:]' | grep -Ev "$system_dlls" || true)
if [ -n "$foreign" ]; then
  echo "FAIL $program needs DLLs that Windows does not ship:" $foreign >&2
  exit 1
fi
headers=$("$objdump" -p -h "$program")
for flag in DYNAMIC_BASE NX_COMPAT; do
  if ! grep -qw "$flag" <<<"$headers"; then
    echo "FAIL $program is not marked $flag" >&2
    exit 1
  fi
done
if ! grep -qw '\.reloc' <<<"$headers"; then
  echo "FAIL $program has no relocations, so Windows cannot move it" >&2
  exit 1
fi
symbols=$("${objdump%objdump}nm" "$program")
if ! grep -q '__stack_chk_fail$' <<<"$symbols"; then
  echo "FAIL $program is built without the stack protector" >&2
  exit 1
fi
echo "ok   $program: $kind, DYNAMIC_BASE, NX_COMPAT, stack protector; needs only" $dlls
