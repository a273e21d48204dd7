#!/usr/bin/env bash
# lv2_validate (lv2-dev, with sordi) on the bundle's Turtle files; it checks them against
# every specification installed and reports errors and warnings. Either fails the test.
#   validate_bundle.sh BUNDLE
set -euo pipefail
bundle=$1
if ! command -v lv2_validate >/dev/null || ! command -v sordi >/dev/null; then
  echo "lv2_validate or sordi is not installed; skipped"
  exit 77
fi
out=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/*.ttl 2>&1)
echo "$out" | grep -v '^Skipping file' || true
if echo "$out" | grep -qiE 'error|warning' && ! echo "$out" | grep -q 'Found 0 errors'; then
  exit 1
fi
echo "$out" | grep -qE 'Found 0 errors' || exit 1
if echo "$out" | grep -qi 'warning'; then exit 1; fi
