#!/usr/bin/env bash
# Checks that run no code: the shell's sources are formatted as .clang-format says (`make format`
# fixes them), and the web UI and the data server type-check with their tsconfig.json.
set -uo pipefail
cd "$(dirname "$0")/../.."
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "static-checks: $name failed" >&2
    failed=$((failed + 1))
  fi
}

check "shell formatting (run make format)" bash -c "git ls-files -z 'shell/*.cpp' 'shell/*.h' | xargs -0 clang-format --dry-run --Werror"
check "web UI types" bash -c "cd web && npx --no-install tsc --noEmit -p ."
check "data server types" bash -c "cd server && npx --no-install tsc --noEmit -p ."

echo "static-checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
