#!/usr/bin/env bash
# Usage: check_module_vex.sh MODULE
# The module must run on every x86-64 processor: only the functions that the renderer chooses
# at run time, after asking the processor, may hold VEX- or EVEX-encoded instructions (AVX,
# AVX2, FMA, AVX-512, and the VEX-encoded BMI ones). The module is disassembled and every
# instruction whose opcode starts with a VEX (c4, c5) or EVEX (62) prefix is attributed to its
# function; a function outside the allow-list below fails the check.
#
# Why an allow-list by function name, not by section: a section of our own would have to be
# named in every kernel (and PE limits section names to 8 characters, which the Windows build
# of the same sources would meet), and a SIMD library with run-time dispatch puts its code
# where it likes; but every such function has a name that says what it is for. The rule is
# therefore: a function compiled for AVX or later lives in a namespace or has a name
# containing "avx" (any case: Highway's N_AVX2 / N_AVX3 namespaces match too), or is listed
# here by name. Whatever else holds such an instruction is code every processor would run.
set -euo pipefail

module=${1:?usage: check_module_vex.sh MODULE}
# Extended regular expressions over the demangled function name: the rule, then functions
# allowed by name that the rule does not cover (a note says when one of these no longer
# matches). Every kernel compiled for AVX2 today lives in namespace render::avx2: none listed.
rule='[Aa][Vv][Xx]'
listed=()
allowed=$rule
for pattern in "${listed[@]}"; do allowed+="|$pattern"; done

if ! command -v objdump >/dev/null; then
  echo "objdump not found (binutils): cannot check $module" >&2
  exit 1
fi
case "$(objdump -f "$module" | sed -n 's/.*architecture: \([^,]*\).*/\1/p')" in
  i386:x86-64) ;;
  *) echo "not an x86-64 module, nothing to check: $module"; exit 0 ;;
esac
# Without a symbol table every instruction would land in one anonymous block.
symbols=$(nm "$module" 2>/dev/null || true)
if ! grep -q ' [tT] ' <<<"$symbols"; then
  echo "$module has no symbol table (stripped?): cannot attribute instructions" >&2
  exit 1
fi

# Lines: "ADDRESS <function>:" opens a function; "  ADDRESS:\tBYTES\tMNEMONIC ..." is one
# instruction (--insn-width keeps all its bytes on one line). Segment and address-size
# prefixes may come before a VEX prefix; in 64-bit mode c4, c5 and 62 are always VEX/EVEX.
report=$(objdump -d -C -w --insn-width=15 "$module" | awk -F'\t' '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  NF >= 3 {
    n = split($2, bytes, " ")
    i = 1
    while (i <= n && bytes[i] ~ /^(26|2e|36|3e|64|65|67)$/) i++
    if (bytes[i] == "c4" || bytes[i] == "c5" || bytes[i] == "62") {
      count[name]++
      if (!(name in first)) { mnemonic = $3; sub(/ .*/, "", mnemonic); first[name] = mnemonic }
    }
  }
  END { for (f in count) printf "%d\t%s\t%s\n", count[f], first[f], f }')

allowed_total=0
allowed_functions=0
failures=0
while IFS=$'\t' read -r count mnemonic name; do
  [ -n "$count" ] || continue
  if grep -Eq -- "$allowed" <<<"$name"; then
    allowed_total=$((allowed_total + count))
    allowed_functions=$((allowed_functions + 1))
  else
    echo "FAIL: $count VEX/EVEX instruction(s) (first: $mnemonic) in $name" >&2
    failures=$((failures + 1))
  fi
done <<<"$report"

for pattern in "${listed[@]}"; do
  if ! cut -f3 <<<"$report" | grep -Eq -- "$pattern"; then
    echo "note: no function with AVX instructions matches '$pattern' any more; drop it from $0"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures function(s) outside those chosen at run time hold AVX instructions; if one is" \
    "chosen at run time, give it a name with 'avx' in it (or list it in $0)" >&2
  exit 1
fi
echo "ok: $allowed_total VEX instruction(s), all in $allowed_functions function(s) chosen at run time"
