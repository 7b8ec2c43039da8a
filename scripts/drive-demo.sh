#!/usr/bin/env bash
# Runs the Linux demo unattended on the X display in DISPLAY, as
# scripts/run.sh does where there is no display (on a private Xvfb, through
# scripts/with-display.sh): starts scripts/demo-in-sandbox.sh in the sandbox,
# chooses "Delete them" in the window, presses the button, has the stand-in's
# administrator prompt answered OK (STANDIN_PROMPT=accept), prints the log as
# the window shows it, and closes the window; the demo then prints what is
# left. Screenshots of the window before and after go to OUT_DIR/ready.png
# and OUT_DIR/finished.png. A bare Xvfb has no window manager, so they show
# no title bar.
#
#   scripts/drive-demo.sh APP STANDINS_DIR OUT_DIR
#
# Fails if the window cannot be driven or the report does not say that every
# part was removed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -ne 3 ]; then
    echo "usage: scripts/drive-demo.sh APP STANDINS_DIR OUT_DIR (scripts/run.sh starts it)" >&2
    exit 2
fi
app=$1
standins=$2
out=$(mkdir -p "$3" && cd "$3" && pwd)

if [ -z "${DISPLAY:-}" ]; then
    echo "drive-demo: DISPLAY is not set (scripts/with-display.sh provides one)" >&2
    exit 1
fi
for tool in xdotool xclip xprop xlsatoms xwininfo import convert; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "drive-demo: $tool is missing; scripts/setup.sh installs it" >&2
        exit 1
    }
done

rm -f "$out/ready.png" "$out/finished.png" "$out/failure.png"
work=$(mktemp -d)
demo_pid=""
cleanup() {
    if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
        kill "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "drive-demo: $* (the screen at that moment: $out/failure.png)" >&2
    import -window root "$out/failure.png" 2>/dev/null || true
    exit 1
}

# Polls CMD every 0.1 s until it succeeds, for at most SECONDS, while the
# demo runs; fails with WHAT ("the window to appear") otherwise.
wait_until() {
    local seconds=$1 what=$2 tries
    shift 2
    for ((tries = seconds * 10; tries > 0; tries--)); do
        if "$@"; then
            return 0
        fi
        kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended while waiting for $what"
        sleep 0.1
    done
    fail "timed out after ${seconds}s waiting for $what"
}

# ---------------------------------------------------------------------------
# The window, from outside: its id, where its client area is on the screen,
# and pictures of it.

find_window() {
    window=$(xdotool search --name '^Uninstaller$' 2>/dev/null) || return 1
    window=${window%%$'\n'*}
    [ -n "$window" ]
}

# Sets wx, wy, ww, wh: the client area's place and size on the screen.
window_geometry() {
    local info
    info=$(xwininfo -id "$window") || return 1
    wx=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    wy=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    ww=$(sed -n 's/^ *Width: *//p' <<<"$info")
    wh=$(sed -n 's/^ *Height: *//p' <<<"$info")
    grep -q 'Map State: IsViewable' <<<"$info"
}

# shoot FILE: the client area, cut from the whole screen.
shoot() {
    import -window root "$work/screen.png" &&
        convert "$work/screen.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$1"
}

# Until two pictures in a row are the same and show more than one colour:
# the window has been drawn and has settled.
last_sum=""
window_settled() {
    local sum
    window_geometry || return 1
    shoot "$work/settle.png" || return 1
    sum="$wx $wy $ww $wh $(convert "$work/settle.png" rgb:- | md5sum)"
    if [ "$sum" = "$last_sum" ] && [ "$(convert "$work/settle.png" -format %k info:)" -gt 1 ]; then
        return 0
    fi
    last_sum=$sum
    return 1
}

# The finished state, seen from outside: the button has shrunk to "close",
# so the middle of the button row, covered by the long "Uninstall narvo ..."
# button before, is plain background.
button_row_plain() {
    shoot "$work/state.png" &&
        [ "$(convert "$work/state.png" -crop 120x24+480+566 +repage -format %k info:)" -eq 1 ]
}

# ---------------------------------------------------------------------------
# Input, as a user gives it.

pointer_at() {
    [ "$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^[XY]=//p' | paste -sd' ')" = "$1 $2" ]
}

# click_at X Y: a left click at (X, Y) in the client area. JUCE may take the
# button state from the server while it handles a pointer event, and a press
# the server already has then counts as held, not as a click: so the pointer
# arrives with a real motion, rests, and the button goes down and up apart.
click_at() {
    local x=$((wx + $1)) y=$((wy + $2))
    xdotool mousemove $((x - 1)) "$y"
    wait_until 5 "the pointer to move" pointer_at $((x - 1)) "$y"
    xdotool mousemove "$x" "$y"
    wait_until 5 "the pointer to move" pointer_at "$x" "$y"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.1
    xdotool mouseup 1
}

# The pointer off the window, so that nothing in it is drawn hovered.
pointer_away() {
    xdotool mousemove $((wx + ww + 20)) $((wy + wh + 20))
    sleep 0.5
}

clipboard_has_log() {
    xclip -o -selection clipboard >"$work/log.txt" 2>/dev/null &&
        [ -s "$work/log.txt" ] && [ "$(cat "$work/log.txt")" != "$clipboard_mark" ]
}

# ---------------------------------------------------------------------------

# JUCE asks for WM_PROTOCOLS and WM_DELETE_WINDOW only if they exist when it
# starts; a window manager would have made them. Without them JUCE would
# never hear a window being closed. Setting a property on the root window
# interns both (Xvfb runs with -noreset, so they stay).
if [[ $(xlsatoms -name WM_PROTOCOLS 2>&1) != *$'\t'WM_PROTOCOLS ]] ||
    [[ $(xlsatoms -name WM_DELETE_WINDOW 2>&1) != *$'\t'WM_DELETE_WINDOW ]]; then
    xprop -root -f WM_PROTOCOLS 32a -set WM_PROTOCOLS WM_DELETE_WINDOW
    xprop -root -remove WM_PROTOCOLS
fi

STANDIN_PROMPT=accept UNINSTALLER_DEMO_DRIVEN=1 \
    tests/sandbox/sandbox.sh -- "$root/scripts/demo-in-sandbox.sh" "$app" "$standins" &
demo_pid=$!

wait_until 60 "the window to appear" find_window
wait_until 20 "the window to be drawn" window_settled
[ "$ww $wh" = "700 600" ] || fail "the window is $ww x $wh, not the dialog's 700 x 600"

pointer_away
wait_until 10 "the window to settle" window_settled
shoot "$out/ready.png" || fail "cannot take a screenshot"

# "Delete them": open the preset choice, close its menu, step to the second
# item. Then the button.
click_at 350 534
xdotool key --delay 30 Escape Down
sleep 0.3
click_at 685 578
wait_until 30 "the finished state (the button reading \"close\")" button_row_plain

pointer_away
last_sum=""
wait_until 10 "the window to settle" window_settled
shoot "$out/finished.png" || fail "cannot take a screenshot"

# The log's text, as the clipboard carries it (line ends as LF): a mark of
# our own on the clipboard first, so that what comes back was copied now.
clipboard_mark="drive-demo: nothing copied yet"
printf '%s' "$clipboard_mark" | xclip -selection clipboard -i
click_at 350 240
xdotool key --delay 30 ctrl+a ctrl+c
wait_until 10 "the log's text on the clipboard" clipboard_has_log

echo
echo "run: the log, as the window shows it:"
echo "-------------------------------------------------------------------------"
cat "$work/log.txt"
echo "-------------------------------------------------------------------------"

# "close" ends the application, and the demo prints what is left.
click_at 685 578
for ((tries = 100; tries > 0; tries--)); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$demo_pid" 2>/dev/null && fail "the application did not end after \"close\""
status=0
wait "$demo_pid" || status=$?
demo_pid=""

echo "run: screenshots of the window: $out/ready.png (ready) and $out/finished.png (finished)"

[ $status -eq 0 ] || fail "the demo ended with status $status"
grep -qx 'User preset files' "$work/log.txt" || fail "the report has no part for the presets: \"Delete them\" was not chosen"
grep -qx 'Hoorraah! All components were uninstalled succesfully!' "$work/log.txt" ||
    fail "the report does not say that every part was removed"
