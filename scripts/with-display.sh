#!/usr/bin/env bash
# Runs a command with an X display: the current one if DISPLAY is set,
# otherwise a private Xvfb that is started for it and stopped afterwards.
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/displayfd"

# -noreset: a bare Xvfb would otherwise reset (and forget every interned atom)
# each time its last client goes away.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$fifo_dir/displayfd" >"$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$fifo_dir/displayfd" || {
    echo "with-display: Xvfb did not start" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
}

echo "with-display: started Xvfb on :$display_number"
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT

status=0
DISPLAY=":$display_number" "$@" || status=$?
exit $status
