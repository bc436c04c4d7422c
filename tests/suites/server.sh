#!/usr/bin/env bash
# The data server's suite: builds the bundle, then runs Vitest against the real bundled server.
set -euo pipefail
cd "$(dirname "$0")/../../server"
[ -d node_modules ] || npm ci --no-audit --no-fund
npm run --silent build
npx vitest run
