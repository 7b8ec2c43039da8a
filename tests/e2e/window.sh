#!/usr/bin/env bash
# The real binary's window as the X server sees it: one top-level window,
# a 700 x 600 client area centred on the screen, titled "Uninstaller", asking
# for a frame with minimise, maximise and close and for no way to resize it.
# A second start while it runs ends by itself without a window and leaves the
# first one as it was. The log shows the welcome text.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

app_start first
first=$APP_PID
app_wait_window "$first"
window=$APP_WINDOW

# Nothing else turns up once it has settled.
sleep 0.3
count=$(app_windows "$first" | grep -c . || true)
[ "$count" -eq 1 ] || fail "the application has $count top-level windows, not one:"$'\n'"$(app_windows "$first")"

# Size and place. With no window manager the window itself is the client area.
width=$(win_info "$window" width)
height=$(win_info "$window" height)
expect_eq "client area" "700 600" "$width $height"

if area=$(win_info "$window" workarea); then
    read -r area_x area_y area_w area_h <<<"$area"
else
    area_x=0
    area_y=0
    area_w=$(win_info "$window" screen_width)
    area_h=$(win_info "$window" screen_height)
fi
x=$(win_info "$window" x)
y=$(win_info "$window" y)
dx=$((2 * (x - area_x) + width - area_w))
dy=$((2 * (y - area_y) + height - area_h))
if [ "${dx#-}" -gt 1 ] || [ "${dy#-}" -gt 1 ]; then
    fail "window at $x,$y (${width}x$height) is not centred in ${area_w}x$area_h at $area_x,$area_y"
fi

# Title: ICCCM's WM_NAME, and the EWMH name if the window sets one.
expect_eq "WM_NAME" "Uninstaller" "$(win_info "$window" wm_name || true)"
if net_name=$(win_info "$window" net_wm_name); then
    expect_eq "_NET_WM_NAME" "Uninstaller" "$net_name"
fi

# The frame it asks the window manager for: title bar with minimise, maximise
# and close, no resize handles, and the close protocol.
functions=$(win_info "$window" motif_functions || true)
decorations=$(win_info "$window" motif_decorations || true)
actions=$(win_info "$window" allowed_actions || true)
protocols=$(win_info "$window" protocols || true)

for f in minimize maximize close; do
    has_word "$functions" "$f" || fail "_MOTIF_WM_HINTS functions lack $f: '$functions'"
done
for d in title minimize maximize; do
    has_word "$decorations" "$d" || fail "_MOTIF_WM_HINTS decorations lack $d: '$decorations'"
done
# JUCE offers maximising to EWMH window managers as the fullscreen action.
for a in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_CLOSE; do
    has_word "$actions" "$a" || fail "_NET_WM_ALLOWED_ACTIONS lack $a: '$actions'"
done
has_word "$protocols" WM_DELETE_WINDOW || fail "WM_PROTOCOLS lack WM_DELETE_WINDOW: '$protocols'"

# Not resizable: no resize function, handle or action, and size limits, where
# the window sets them, that pin it to its size.
has_word "$functions" resize && fail "_MOTIF_WM_HINTS functions allow resizing: '$functions'"
has_word "$functions" all && fail "_MOTIF_WM_HINTS functions allow everything, resizing included: '$functions'"
has_word "$decorations" resizeh && fail "_MOTIF_WM_HINTS decorations ask for resize handles: '$decorations'"
has_word "$actions" _NET_WM_ACTION_RESIZE && fail "_NET_WM_ALLOWED_ACTIONS allow resizing: '$actions'"
if min_size=$(win_info "$window" min_size); then
    expect_eq "WM_NORMAL_HINTS minimum size" "700 600" "$min_size"
fi
if max_size=$(win_info "$window" max_size); then
    expect_eq "WM_NORMAL_HINTS maximum size" "700 600" "$max_size"
fi

# The ready state as drawn, for whoever wants to look at it.
before="$E2E_WORK/before.png"
screenshot "$window" "$before"
if [ -n "${E2E_OUT:-}" ]; then
    cp "$before" "$E2E_OUT/ready.png"
fi
info_before=$("$XTOOL" info "$window")

# A second start: it must end by itself, and no window may appear meanwhile.
second_log="$E2E_WORK/second.log"
E2E_LOGS+=("$second_log")
# shellcheck disable=SC2016 # $1 and $2 are the inner shell's
report=$("$XTOOL" watch 20 -- bash -c 'exec "$1" >"$2" 2>&1' _ "$UNINSTALLER_APP" "$second_log")
e2e_log "second start: ${report//$'\n'/, }"
second_exit=$(sed -n 's/^exit=//p' <<<"$report")
[ "$second_exit" != timeout ] || fail "the second start did not end by itself within 20s"
expect_eq "exit status of the second start" 0 "$second_exit"
expect_eq "windows mapped during the second start" 0 "$(sed -n 's/^mapped=//p' <<<"$report")"

# The first instance is still there, with the same one window, unchanged.
app_is_running "$first" || fail "the first instance ended when the second was started"
expect_eq "windows of the first instance after the second start" "$window" \
    "$(app_windows "$first" | awk '{ print $1 }' | paste -sd ' ')"
[ "$("$XTOOL" info "$window")" = "$info_before" ] \
    || fail "the window's properties changed:"$'\n'"$(diff <(echo "$info_before") <("$XTOOL" info "$window") || true)"
after="$E2E_WORK/after.png"
screenshot "$window" "$after"
difference=$(compare -metric AE "$before" "$after" null: 2>&1 || true)
[ "$difference" = 0 ] || fail "the window's picture changed after the second start ($difference pixels differ)"

# The log's text as another program gets it, line ends as LF.
expected="$E2E_WORK/welcome.txt"
printf 'Welcome to the narvo audio processor uninstaller.\n\nThis program will uninstall all binaries and files installed by the narvo package.\n\n' >"$expected"
read_log_text "$window" >"$E2E_WORK/log.txt"
cmp -s "$expected" "$E2E_WORK/log.txt" \
    || fail "the log does not hold the welcome text:"$'\n'"$(diff <(od -c "$expected") <(od -c "$E2E_WORK/log.txt") || true)"

e2e_log "ok"
