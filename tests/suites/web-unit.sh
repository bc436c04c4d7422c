#!/usr/bin/env bash
# The web UI's unit tests (Vitest with happy-dom); Vitest prints its own summary and sets the status.
set -euo pipefail
cd "$(dirname "$0")/../../web"
[ -d node_modules ] || npm ci --no-audit --no-fund
exec npx --no-install vitest run
