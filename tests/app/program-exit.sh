#!/usr/bin/env bash
# The built program on a real X server: its caption is exactly "Glimwick", and
# with text typed into it, File > Exit and the close box both end it at once
# with exit code 0. Skipped (77) without Xvfb and xdotool.
set -uo pipefail
program=$1 send_close=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts the program, types into it, closes it with "$@", and checks how it ended.
run_and_close() {
    local how=$1; shift
    "$program" 2>"$work/program.log" &
    local pid=$! window status
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Glimwick' | head -n1)
    if [ -z "$window" ]; then
        fail "$how: no window"; kill "$pid"; wait "$pid"; return
    fi
    local caption
    caption=$(xdotool getwindowname "$window")
    [ "$caption" = "Glimwick" ] || fail "$how: caption is '$caption'"
    xdotool windowfocus --sync "$window"
    xdotool type --delay 10 "unsaved text"
    "$@" "$window"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$how: still running after 5 s"; kill "$pid"; wait "$pid"; return
    fi
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || fail "$how: exit code $status"
    echo "$how: exit code $status"
}

file_exit() { xdotool key alt+f; sleep 0.5; xdotool key x; }

run_and_close "File > Exit" file_exit
run_and_close "the close box" "$send_close"
exit $((failures > 0))
