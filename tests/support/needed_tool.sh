# Sourced by the shell tests. missing_tool WHAT: a tool the test setup (tools/install-deps.sh
# test) installs is missing. Skipped (exit 77), except in CI (CI=true), which runs that setup
# first: there it fails (exit 1) rather than passing unseen.
missing_tool() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 is not installed, and CI=true runs the test setup that installs it"
    exit 1
  fi
  echo "SKIP: $1 is not installed"
  exit 77
}
