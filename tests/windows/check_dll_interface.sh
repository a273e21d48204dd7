#!/usr/bin/env bash
# The DLL a user installs: it exports exactly VSTPluginMain and main (one address) and imports
# only DLLs every Windows has, so no MinGW runtime DLL must be shipped beside it.
#   check_dll_interface.sh OBJDUMP MODULE
set -euo pipefail
objdump=$1 module=$2
headers=$("$objdump" -p "$module")

imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | sort -f)
echo "imports:" $imports
allowed='^(KERNEL32|USER32|WINMM|msvcrt)\.dll$'
unexpected=$(grep -viE "$allowed" <<<"$imports" || true)
if [ -n "$unexpected" ]; then
  echo "imports a DLL that is not part of Windows: $unexpected" >&2
  exit 1
fi

# The export table lists "[ordinal] name" lines after the "[Ordinal/Name Pointer] Table" line.
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^\s*\[\s*[0-9]*\] //p' | sort)
echo "exports:" $exports
if [ "$exports" != "$(printf 'VSTPluginMain\nmain')" ]; then
  echo "exports must be exactly VSTPluginMain and main" >&2
  exit 1
fi
rvas=$(sed -n '/^Export Address Table/,/^$/p' <<<"$headers" | sed -n 's/^\s*\[.*\] \([0-9a-fA-F]*\) Export RVA$/\1/p' | sort -u | wc -l)
if [ "$rvas" != 1 ]; then
  echo "VSTPluginMain and main must be one function (found $rvas export addresses)" >&2
  exit 1
fi
