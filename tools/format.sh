#!/usr/bin/env bash
# Usage: tools/format.sh           formats every C and C++ file of the project in place
#        tools/format.sh --check   changes nothing; lists the files that differ from the
#                                  formatter's output and fails when there are any
# The style is the repository's .clang-format. Versions of clang-format format differently,
# so the one CI installs (clang-format-14 on Debian 12) is preferred; CLANG_FORMAT names
# another. The files are those git knows of (tracked, or new and not ignored): never the
# build trees.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

formatter=${CLANG_FORMAT:-}
if [ -z "$formatter" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then formatter=$candidate; break; fi
  done
fi
if [ -z "$formatter" ]; then
  echo "clang-format not found (Debian package clang-format)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  '*.cpp' '*.h' '*.cc' '*.hpp' '*.c' | sort -u)
existing=()
for file in "${files[@]}"; do
  [ -f "$file" ] && existing+=("$file")
done

if ! $check; then
  printf '%s\0' "${existing[@]}" | xargs -0 -n 32 "$formatter" -i --style=file
  echo "formatted ${#existing[@]} files with $("$formatter" --version)"
  exit 0
fi

# One run over all files: --dry-run names each place that would change ("FILE:LINE:COL:
# warning: code should be clang-formatted").
if ! messages=$("$formatter" --dry-run --style=file "${existing[@]}" 2>&1); then
  echo "$messages" >&2
  exit 1
fi
mapfile -t differ < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: [a-z]*: code should be clang-formatted.*/\1/p' \
  <<<"$messages" | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "${#differ[@]} of ${#existing[@]} files differ from $("$formatter" --version | head -1);" \
    "tools/format.sh formats them" >&2
  exit 1
fi
echo "format ok: ${#existing[@]} files"
