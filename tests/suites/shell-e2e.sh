#!/usr/bin/env bash
# The real application under Xvfb, driven by WebKitWebDriver. Starts its own X server on a free
# display (CI has none) and stops it, and everything started on it, afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/halvi ] || { echo "shell-e2e: build/halvi is missing; run make build first" >&2; exit 1; }

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT

for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "shell-e2e: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
unset WAYLAND_DISPLAY

# One test file at a time: the keys some tests type go to whichever window holds the shared display's
# focus, so another file's window must not take it meanwhile.
node --test --test-concurrency=1 tests/e2e/shell/*.test.mjs
