#!/usr/bin/env bash
# The set-up as its users meet it, after `make build`:
#   - `make run` with no display prints roads to see the application; each one is run here: the
#     picture becomes a PNG of the screen, the VNC server answers as one;
#   - `make build` while that application runs: it replaces build/halvi (the running process keeps
#     the old, now deleted file) and the application runs on;
#   - a stop by Ctrl+C (through a terminal, as a user gives it) or by the printed kill command ends
#     `make run` with status 0 and no make error line;
#   - a second user builds in a clone of its own while this checkout's user holds the bootstrap lock
#     (as root only, which may add and remove that user). The clone gets a copy of this checkout's
#     npm packages with their bootstrap stamps, so they are not installed again; the shell is built
#     from scratch.
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
work=$(mktemp -d)
# The application started here keeps its data in a home of its own.
export HOME=$work/home-run XDG_CONFIG_HOME=$work/home-run/.config XDG_DATA_HOME=$work/home-run/.local/share \
  XDG_CACHE_HOME=$work/home-run/.cache XDG_STATE_HOME=$work/home-run/.local/state
mkdir -p "$HOME"
# The application downloads its language model at its first start; here that goes to a closed
# loopback port and fails at once, instead of fetching 1.9 GB.
HALVI_MODEL_DOWNLOAD_HOST=http://127.0.0.1:$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export HALVI_MODEL_DOWNLOAD_HOST
passed=0
failed=0
cleanups=()
cleanup() {
  local step
  for step in "${cleanups[@]}"; do eval "$step"; done
  rm -rf "$work"
}
trap cleanup EXIT

pass() { passed=$((passed + 1)); echo "setup: ok - $1"; }
fail() { failed=$((failed + 1)); echo "setup: FAIL - $1" >&2; }

# Waits up to $2 seconds for the extended regular expression $1 in file $3.
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -qE "$1" "$3" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Starts `make run` with no display on a terminal of its own (script(1)); what is typed into
# $work/<name>.keys reaches that terminal. Leaves the PIDs of script(1) and of the application in
# run_pid and app_pid.
start_make_run() {
  local name=$1
  mkfifo "$work/$name.keys"
  # A writer that holds the fifo open, so the terminal's input stays open until it is stopped.
  sleep 600 >"$work/$name.keys" &
  cleanups+=("kill $! 2>/dev/null")
  # script(1) ends with the status of the command it ran.
  env -u DISPLAY -u WAYLAND_DISPLAY script -qfec "make --no-print-directory run JOBS=${JOBS:-4}" /dev/null \
    <"$work/$name.keys" >"$work/$name.log" 2>&1 &
  run_pid=$!
  cleanups+=("kill $run_pid 2>/dev/null")
  # Stopped before it has set up its signal handlers, the application would die of the signal.
  if ! wait_for 'To stop it: .*kill [0-9]+' 600 "$work/$name.log" || ! wait_for 'API server is ready' 60 "$work/$name.log"; then
    cat "$work/$name.log" >&2
    return 1
  fi
  app_pid=$(sed -n 's/.*or kill \([0-9]*\).*/\1/p' "$work/$name.log" | head -1)
  cleanups+=("kill $app_pid 2>/dev/null")
}

# Waits for `make run` to end; its status in run_status.
wait_make_run() {
  local deadline=$((SECONDS + 60))
  while kill -0 "$run_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
  wait "$run_pid"
  run_status=$?
}

# A printed command, taken from the output as a user would copy it (the terminal ends lines in CR LF).
printed_road() { tr -d '\r' <"$work/$2.log" | sed -n "s/^ *\(.*$1.*\)$/\1/p" | sed 's/^To see it: *//; s/,.*//' | head -1; }

check_roads() {
  local picture vnc vnc_pid port
  picture=$(printed_road "xwd -root" first)
  if [ -n "$picture" ] && (cd "$work" && eval "$picture") &&
    node -e 'const b = require("fs").readFileSync(process.argv[1]);
      process.exit(b.toString("latin1", 1, 4) === "PNG" && b.readUInt32BE(16) === 1920 && b.readUInt32BE(20) === 1080 ? 0 : 1)' \
      "$work/halvi.png"; then
    pass "the printed picture road makes a 1920x1080 PNG of the screen ($picture)"
  else
    fail "the printed picture road ($picture) made no PNG of the screen"
  fi

  vnc=$(printed_road "x11vnc -display" first)
  # x11vnc takes the next free port when 5900 is taken and names it in a PORT= line.
  bash -c "exec $vnc" >"$work/x11vnc.log" 2>&1 &
  vnc_pid=$!
  cleanups+=("kill $vnc_pid 2>/dev/null")
  if wait_for '^PORT=[0-9]+' 30 "$work/x11vnc.log"; then
    port=$(sed -n 's/^PORT=\([0-9]*\).*/\1/p' "$work/x11vnc.log" | head -1)
    if node -e 'const s = require("net").connect(Number(process.argv[1]), "127.0.0.1");
        s.once("data", (d) => process.exit(/^RFB \d{3}\.\d{3}\n/.test(d.toString("latin1")) ? 0 : 1));
        s.once("error", () => process.exit(1)); setTimeout(() => process.exit(1), 10000);' "$port"; then
      pass "the printed VNC road serves the display ($vnc, port $port)"
    else
      fail "the printed VNC road ($vnc) does not answer as a VNC server on port $port"
    fi
  else
    cat "$work/x11vnc.log" >&2
    fail "the printed VNC road ($vnc) did not start"
  fi
  # x11vnc can hang in its own clean-up after a SIGTERM.
  kill -KILL "$vnc_pid" 2>/dev/null
  wait "$vnc_pid" 2>/dev/null
}

check_build_while_running() {
  if make --no-print-directory build JOBS="${JOBS:-4}" >"$work/rebuild.log" 2>&1 &&
    [[ "$(readlink "/proc/$app_pid/exe")" == *"(deleted)" ]] && kill -0 "$app_pid" 2>/dev/null; then
    pass "make build while the application runs replaces build/halvi, and the application runs on"
  else
    tail -20 "$work/rebuild.log" >&2
    fail "make build while the application runs (exe: $(readlink "/proc/$app_pid/exe"))"
  fi
}

# Each way of stopping, then what `make run` ended with.
check_stop() {
  local name=$1 how=$2
  case "$how" in
    ctrl-c) printf '\003' >"$work/$name.keys" ;;
    kill) kill "$app_pid" ;;
  esac
  if wait_make_run && [ "$run_status" = 0 ] && ! grep -q 'make: \*\*\*' "$work/$name.log" &&
    ! kill -0 "$app_pid" 2>/dev/null; then
    pass "a stop by $how ends make run with status 0 and no make error line"
  else
    tail -5 "$work/$name.log" >&2
    fail "a stop by $how ended make run with status ${run_status:-none}"
  fi
}

if start_make_run first; then
  check_roads
  check_build_while_running
  check_stop first ctrl-c
else
  fail "make run printed no way to see and stop the application"
fi
if start_make_run second; then
  check_stop second kill
else
  fail "make run printed no way to see and stop the application"
fi

# A second user, a clone of its own, while this checkout's bootstrap lock is held.
second_user_build() {
  local user clone
  user="halvi-setup-$$"
  clone="$work/clone"
  chmod 755 "$work"
  useradd --no-create-home --home-dir "$work/home" --shell /bin/bash "$user" || return 1
  cleanups+=("userdel $user 2>/dev/null")
  mkdir -p "$work/home" "$clone"
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$clone" -xf -
  for project in web server model-server scripts/lint; do
    [ -d "$project/node_modules" ] && cp -a "$project/node_modules" "$clone/$project/node_modules"
  done
  chown -R "$user:" "$work/home" "$clone"
  # This checkout's lock, held here for the whole of the other user's build (which inherits it).
  mkdir -p build
  exec 8>build/bootstrap.lock
  flock 8
  (cd "$clone" && runuser -u "$user" -- env -i PATH="$PATH" HOME="$work/home" \
    make --no-print-directory build JOBS="${JOBS:-4}" SHELL_TARGETS="--target halvi halvi_write_icons") >"$work/second-user.log" 2>&1
  local status=$?
  exec 8>&-
  [ "$status" -eq 0 ] && [ "$(stat -c %U "$clone/build/halvi")" = "$user" ] &&
    [ -x "$clone/build/resources/sidecar/node-server" ] && [ -f "$clone/build/resources/sidecar/server.mjs" ]
}
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: skipped - a second user's build (needs root to add and remove that user)"
elif second_user_build; then
  pass "a second user builds in a clone of its own while this checkout's bootstrap lock is held"
else
  tail -20 "$work/second-user.log" >&2
  fail "a second user's make build in a clone of its own"
fi

echo "setup: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
