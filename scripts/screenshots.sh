#!/usr/bin/env bash
# Takes README's screenshots from the Linux demo: starts scripts/run.sh on a
# display (a private Xvfb if DISPLAY is unset), picks "Delete them", presses
# the button, answers the stand-in's prompt with OK, and writes the window in
# its two states as OUT_DIR/ready.png and OUT_DIR/finished.png. A bare Xvfb
# has no window manager, so the pictures show no title bar.
#
#   scripts/screenshots.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
    echo "usage: scripts/screenshots.sh OUT_DIR" >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
    exec scripts/with-display.sh "$0" "$@"
fi

out=$(mkdir -p "$1" && cd "$1" && pwd)
log="$out/run.log"

STANDIN_PROMPT=ask scripts/run.sh >"$log" 2>&1 &
run_pid=$!
trap 'kill "$run_pid" 2>/dev/null || true' EXIT

fail() {
    echo "screenshots: $* (the screen at that moment: $out/failure.png)" >&2
    import -window root "$out/failure.png" || true
    tail -n 30 "$log" >&2
    exit 1
}

# Waits up to the given seconds for a window whose name or class matches.
wait_for_window() {
    local how=$1 pattern=$2 seconds=$3 id
    for _ in $(seq $((seconds * 10))); do
        id=$(xdotool search "$how" "$pattern" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$run_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# The build can take a few minutes on a clean clone.
window=$(wait_for_window --name '^Uninstaller$' 600) || fail "the window did not appear"

# The window is made small and then sized and centred: wait until it is
# shown and has kept its place for a second.
last=""
for _ in $(seq 60); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    now="$WIDTH $HEIGHT $X $Y"
    if [ "$now" = "$last" ] && xwininfo -id "$window" | grep -q 'IsViewable'; then
        break
    fi
    last=$now
    sleep 1
done
read -r ww wh wx wy <<<"$now"
[ "$ww" -ge 700 ] || fail "the window is $ww x $wh, not the dialog's size"

shoot() {
    xdotool mousemove 5 5
    sleep 1
    import -window root "$out/screen.png"
    convert "$out/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$1"
    rm -f "$out/screen.png"
    echo "screenshots: wrote $1"
}

shoot "$out/ready.png"

# The preset choice: the box spans the dialog's width 24 high at y = 522; its
# second item, "Delete them", drops down below it.
xdotool mousemove $((wx + 350)) $((wy + 534)) click 1
sleep 1
xdotool mousemove $((wx + 100)) $((wy + 580)) click 1
sleep 2

# The uninstall button sits in the bottom-right corner, 24 high at y = 566.
xdotool mousemove $((wx + 640)) $((wy + 578)) click 1

prompt=$(wait_for_window --class '^Xmessage$' 30) || fail "the administrator prompt did not appear"
sleep 1

# xmessage's buttons are the short child windows of its form, in the order
# given (Cancel, OK): OK is the rightmost.
read -r bx by bw bh < <(xwininfo -tree -id "$prompt" |
    sed -nE 's/^ +0x[0-9a-f]+ \(has no name\): \(\) +([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+)$/\3 \4 \1 \2/p' |
    awk '$4 < 40' | sort -n | tail -n 1)
[ -n "${bx:-}" ] || fail "cannot find the prompt's OK button"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1

for _ in $(seq 100); do
    xdotool search --class '^Xmessage$' >/dev/null 2>&1 || break
    sleep 0.1
done
sleep 2
shoot "$out/finished.png"

# The button now reads "close".
xdotool mousemove $((wx + 660)) $((wy + 578)) click 1
for _ in $(seq 100); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
done
trap - EXIT
wait "$run_pid" || fail "scripts/run.sh failed"
sed -n '/^demo: the application quit/,$p' "$log"
