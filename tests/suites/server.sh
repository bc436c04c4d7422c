#!/usr/bin/env bash
# The data server's suite: builds the bundle, then runs Vitest against the real bundled server.
set -uo pipefail
cd "$(dirname "$0")/../../server"
[ -d node_modules ] || bash ../scripts/npm-ci . || exit 1
npm run --silent build || exit 1
report=$(mktemp)
trap 'rm -f "$report"' EXIT
npx vitest run --reporter=default --reporter=json --outputFile="$report"
status=$?
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(`server: ${r.numPassedTests} passed, ${r.numFailedTests} failed, ${r.numPendingTests + r.numTodoTests} skipped`);
' "$report" 2>/dev/null || echo "server: 0 passed, 1 failed"
exit $status
