#!/usr/bin/env bash
# The model server (model-server/) with the generated tiny model, in Node's own test runner.
set -uo pipefail
cd "$(dirname "$0")/../.."
[ -d model-server/node_modules ] || bash scripts/npm-ci model-server || exit 1

report=$(mktemp)
trap 'rm -f "$report"' EXIT
node --test \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$report" \
  model-server/test/*.test.mjs
status=$?
passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$report" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$report" | tail -1)
echo "model-server: ${passed:-0} passed, ${failed:-1} failed"
exit $status
