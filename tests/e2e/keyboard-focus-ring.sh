#!/usr/bin/env bash
# The focus ring shows for keyboard focus only. Tab moves the focus from the
# preset choice to the button, whose area changes: the ring in the accent
# colour goes round it. A click takes it away again. Whatever the mouse has
# done, the window looks exactly as in README's pictures, docs/ready.png and
# docs/finished.png (compared as the other tests compare pictures: each
# pixel within 5%), also with the focus on the preset choice at start and
# on "close" after the run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

docs="$(dirname "$0")/../../docs"

use_standins main
narvo_install || fail "cannot lay out the installation"
export STANDIN_PROMPT=accept

app_start_for_keys main
window=$APP_WINDOW
wait_for_paint "$window"

e2e_looks_like()
{
    screenshot "$window" "$E2E_WORK/now.png" && region_same "$1" "$E2E_WORK/now.png" 0 0 700 600
}

e2e_looks_different_at()
{
    screenshot "$window" "$E2E_WORK/now.png" && ! region_same "$1" "$E2E_WORK/now.png" "${@:2}"
}

keep()
{
    if [ -n "${E2E_OUT:-}" ]; then
        cp "$E2E_WORK/now.png" "$E2E_OUT/$1.png"
    fi
}

# At start the preset choice has the focus, and nothing shows it.
wait_until 5 "the window at start to look as docs/ready.png" e2e_looks_like "$docs/ready.png"
keep start
start="$E2E_WORK/start.png"
cp "$E2E_WORK/now.png" "$start"

# The button's area and the ring's margin round it: the button is right-aligned
# at y 566, 24 high, and narrower than 300 in the ready state.
button_area=(387 563 306 30)

press_keys Tab
wait_until 5 "the button's area to change when Tab gives it the focus" e2e_looks_different_at "$start" "${button_area[@]}"
sleep 0.3
screenshot "$window" "$E2E_WORK/now.png"
keep tabbed
ring=$(accent_pixels "$E2E_WORK/now.png" "${button_area[@]}")
[ "$ring" -gt 100 ] || fail "only $ring pixels in the accent colour round the focused button; no focus ring"
expect_eq "pixels in the accent colour round the button before Tab" 0 "$(accent_pixels "$start" "${button_area[@]}")"
region_same "$start" "$E2E_WORK/now.png" 0 0 700 560 || fail "Tab changed the window outside the button's area"

# A click in the log takes the focus there, and the ring goes.
click_at "$window" 350 240
pointer_away "$window"
wait_until 5 "the window after a click to look as docs/ready.png" e2e_looks_like "$docs/ready.png"

# The uninstall as README's demo does it: the preset choice opened with a
# click, its menu closed, Down for "Delete them", and a click on the button.
# Then the focus is on "close", and nothing shows it.
choose_delete_them "$window"
click_button "$window"
wait_for_finished_state "$window" 30
pointer_away "$window"
wait_until 5 "the finished window to look as docs/finished.png" e2e_looks_like "$docs/finished.png"
keep finished

# The keyboard again: the ring goes round "close".
press_keys Tab Tab
close_area=(620 563 73 30)
wait_until 5 "the ring round \"close\" after Tab, Tab" e2e_looks_different_at "$docs/finished.png" "${close_area[@]}"
sleep 0.3
screenshot "$window" "$E2E_WORK/now.png"
keep close-tabbed
ring=$(accent_pixels "$E2E_WORK/now.png" "${close_area[@]}")
[ "$ring" -gt 50 ] || fail "only $ring pixels in the accent colour round the focused \"close\"; no focus ring"

click_button "$window"
expect_exit "$APP_PID" 0

e2e_log "ok"
