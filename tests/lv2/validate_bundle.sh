#!/usr/bin/env bash
# lv2_validate (lv2-dev, with sordi) on the bundle's Turtle files, which it checks against every
# LV2 vocabulary installed. An error or a warning fails the test.
#   validate_bundle.sh BUNDLE
set -euo pipefail
bundle=$1
source "$(dirname "$0")/../support/needed_tool.sh"
command -v lv2_validate >/dev/null || missing_tool "lv2_validate (lv2-dev)"
command -v sordi >/dev/null || missing_tool "sordi"
out=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/quintarello.ttl 2>&1) || { echo "$out"; exit 1; }
echo "$out" | grep -v '^Skipping file'
echo "$out" | grep -q '^Found 0 errors' || exit 1
! echo "$out" | grep -qi 'warn'
