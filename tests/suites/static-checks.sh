#!/usr/bin/env bash
# Checks that run no code: the shell's folders include each other in one direction only, no TypeScript
# module imports itself through others, the web UI's foundation/ imports its feature folders only in the composition root, the wire records import
# neither side, the shell's sources are formatted as .clang-format says (`make format` fixes them),
# and the web UI and the data server type-check with their tsconfig.json and pass the linter
# (scripts/lint; warnings are shown, errors fail).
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
  local layers=(framework config services updates features app) ok=0 i j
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

# The web UI's foundation/ lies below the feature folders (every other folder of web/ but styles/) and
# imports none of them, statically or lazily, outside the composition root, whose files (and their
# tests) are named here, each with what it wires:
web_root=(
  main.tsx       # the entry module: starts the cloud sign-in client before the route tree
  routes.tsx     # the route tree: the quick-capture page, and the local model's status in every window
  app-frame.tsx  # the main window's frame: hands the feature hooks to the providers and the layout
  screens.tsx    # the screens the layout places, each loaded on first use
)
web_layers() {
  local features root found
  features=$(git ls-files web | awk -F/ 'NF > 2 && $2 != "foundation" && $2 != "styles" { print $2 }' | sort -u | paste -sd '|')
  root=$(printf '%s\n' "${web_root[@]}" | sed 's/\.tsx$//' | paste -sd '|')
  found=$(grep -rnE --include='*.ts' --include='*.tsx' "[\"'](\.\./)+($features)/" web/foundation |
    grep -vE "^web/foundation/($root)(\.test)?\.tsx?:")
  [ -z "$found" ] && return 0
  echo "$found" >&2
  echo "static-checks: web/foundation may import the feature folders only in ${web_root[*]}" >&2
  return 1
}

# The wire records sit below the web UI and the data server, which both bundle them: they import zod
# and each other, nothing of either side and no other package.
wire_layer() {
  local found
  found=$(grep -rnP --include='*.ts' "(from|import)\s*\(?\s*[\"'](?!zod[\"']|\./)" wire)
  [ -z "$found" ] && return 0
  echo "$found" >&2
  echo "static-checks: wire/ may import only zod and its own modules" >&2
  return 1
}

check "shell folder layers" shell_layers
# No circle of relative imports between the web UI's, the data server's or the wire records' files.
check "no import circles" node scripts/import-cycles.mjs web server/src wire
check "web UI folder layers" web_layers
check "wire records layer" wire_layer
check "shell formatting (run make format)" bash -c "git ls-files -z 'shell/*.cpp' 'shell/*.h' | xargs -0 clang-format --dry-run --Werror"
check "web UI types" bash -c "cd web && npx --no-install tsc --noEmit -p ."
check "data server types" bash -c "cd server && npx --no-install tsc --noEmit -p ."
# The cache keeps a run to the files changed since the last one.
lint() {
  [ -d scripts/lint/node_modules ] || bash scripts/npm-ci scripts/lint >&2 || return 1
  scripts/lint/node_modules/.bin/eslint --cache --cache-location scripts/lint/node_modules/.cache/eslint/ web server wire
}
check "web UI, data server and wire records lint" lint

echo "static-checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
