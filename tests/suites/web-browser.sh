#!/usr/bin/env bash
# The web UI in headless Chromium, served as the shell serves it, with the real data server and a
# test bridge (tests/e2e/web/harness.mjs). Needs `make build`; screenshots go to build/screenshots/.
set -uo pipefail
cd "$(dirname "$0")/../.."
for needed in build/cmake/tests/e2e/web/halvi_asset_responder web/dist/index.html; do
  [ -e "$needed" ] || { echo "web-browser: $needed is missing; run make build first" >&2; echo "web-browser: 0 passed, 1 failed"; exit 1; }
done
[ -d web/node_modules ] || (cd web && npm ci --no-audit --no-fund) || exit 1

report=$(mktemp)
trap 'rm -f "$report"' EXIT
node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$report" \
  tests/e2e/web/*.test.mjs
status=$?
passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$report" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$report" | tail -1)
echo "web-browser: ${passed:-0} passed, ${failed:-1} failed"
exit $status
