#!/usr/bin/env bash
# check_module_symbols.sh MODULE.so
# The module exports exactly VSTPluginMain and main, at one address, and needs nothing beyond
# the system's C and C++ runtime.
set -euo pipefail
module=$1
fail=0

exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
echo "exported: $exports"
[ "$exports" = "VSTPluginMain main " ] || { echo "FAIL: exports must be exactly VSTPluginMain and main"; fail=1; }
addresses=$(nm -D --defined-only "$module" | awk '{print $1}' | sort -u | wc -l)
[ "$addresses" -eq 1 ] || { echo "FAIL: main and VSTPluginMain are not one function"; fail=1; }

if nm -D "$module" | grep -q ' u '; then
  echo "FAIL: unique symbols (STB_GNU_UNIQUE) would keep the module loaded:"; nm -D "$module" | grep ' u '; fail=1
fi

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
echo "needs: $needed"
for library in $needed; do
  case $library in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*|libdl.so.*|libpthread.so.*) ;;
    # Sanitizer builds bring their runtimes.
    libasan.so.*|libubsan.so.*|libtsan.so.*) ;;
    *) echo "FAIL: needs $library"; fail=1 ;;
  esac
done
if ldd "$module" | grep -q 'not found'; then echo "FAIL: unresolved library"; ldd "$module"; fail=1; fi
exit $fail
