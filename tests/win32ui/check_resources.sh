#!/usr/bin/env bash
# Checks that the Windows program carries its resources: the icon (MAINICON), the manifest asking
# for the common controls version 6, and a version resource with the project's version.
# Usage: check_resources.sh PROGRAM.exe VERSION
set -euo pipefail

program=$1
version=$2
# Resource names and version texts are stored as UTF-16; the manifest as UTF-8 text.
texts=$(strings -el "$program")
fail=0
if ! grep -qx MAINICON <<<"$texts"; then
  echo "FAIL $program has no MAINICON icon resource" >&2
  fail=1
fi
if ! grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$program"; then
  echo "FAIL $program has no manifest asking for the common controls version 6" >&2
  fail=1
fi
for field in FileVersion ProductVersion; do
  if ! grep -A1 -x "$field" <<<"$texts" | grep -qx "$version"; then
    echo "FAIL $program has no $field $version in its version resource" >&2
    fail=1
  fi
done
((fail == 0)) && echo "ok   $program: icon, manifest and version $version"
exit "$fail"
