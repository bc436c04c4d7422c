#!/usr/bin/env bash
# Checks that run no code: the shell's folders include each other in one direction only, its sources
# are formatted as .clang-format says (`make format` fixes them), and the web UI and the data server
# type-check with their tsconfig.json and pass the linter (scripts/lint; warnings are shown, errors fail).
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

# The shell's folders, lowest first: each includes only folders before it, so no include cycle forms.
shell_layers() {
  local layers=(framework config services features app) ok=0 i j
  for ((i = 0; i < ${#layers[@]}; i++)); do
    for ((j = i + 1; j < ${#layers[@]}; j++)); do
      if grep -rn "#include \"${layers[j]}/" "shell/${layers[i]}"; then
        echo "static-checks: shell/${layers[i]} may not include ${layers[j]}/" >&2
        ok=1
      fi
    done
  done
  return $ok
}

check "shell folder layers" shell_layers
check "shell formatting (run make format)" bash -c "git ls-files -z 'shell/*.cpp' 'shell/*.h' | xargs -0 clang-format --dry-run --Werror"
check "web UI types" bash -c "cd web && npx --no-install tsc --noEmit -p ."
check "data server types" bash -c "cd server && npx --no-install tsc --noEmit -p ."
# The cache keeps a run to the files changed since the last one.
lint() {
  [ -d scripts/lint/node_modules ] || bash scripts/npm-ci scripts/lint >&2 || return 1
  scripts/lint/node_modules/.bin/eslint --cache --cache-location scripts/lint/node_modules/.cache/eslint/ web server
}
check "web UI and data server lint" lint

echo "static-checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
