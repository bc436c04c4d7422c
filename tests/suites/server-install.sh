#!/usr/bin/env bash
# The data server's install as a new user runs it: a fresh, empty HOME (no ~/.npmrc, no npm or
# node-gyp cache), so the install may not lean on anything an earlier one left in a HOME. Ends by
# opening a database with the better-sqlite3 it built, in the Node.js that runs the data server. The
# module must have been compiled here (a prebuilt download leaves no object files), and npm must
# have had nothing to warn about.
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/server"
cp server/package.json server/package-lock.json server/.prebuild-installrc "$work/server/"

if env -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u npm_config_nodedir HOME="$work/home" \
    bash scripts/npm-ci "$work/server" >"$work/install.log" 2>&1 &&
  (cd "$work/server" && node -e 'new (require("better-sqlite3"))(":memory:").exec("create virtual table t using fts5(x)")') &&
  [ -d "$work/server/node_modules/better-sqlite3/build/Release/obj.target" ] &&
  ! grep -q "npm warn" "$work/install.log"; then
  echo "server-install: 1 passed, 0 failed"
else
  cat "$work/install.log"
  [ -d "$work/server/node_modules/better-sqlite3/build/Release/obj.target" ] ||
    echo "server-install: better-sqlite3 was not compiled here"
  echo "server-install: 0 passed, 1 failed"
  exit 1
fi
