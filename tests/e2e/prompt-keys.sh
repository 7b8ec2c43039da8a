#!/usr/bin/env bash
# The Linux stand-in's administrator prompt (STANDIN_PROMPT=ask, an xmessage
# dialog) from the keyboard alone, with no window manager: once it is shown
# it has the keyboard focus, Return answers OK and Escape Cancel, and when it
# has closed the focus is back on the application's window, where Return on
# "close" ends the program with status 0. OK removes everything; Cancel
# removes nothing and the report says what is left.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

command -v xmessage >/dev/null 2>&1 || fail "xmessage is missing (Debian package x11-utils); scripts/setup.sh installs it"

e2e_prompt_focused()
{
    [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "osascript stand-in" ]
}

for key in Return Escape; do
    e2e_log "case: $key on the prompt"
    use_standins "$key"
    install_product
    export STANDIN_PROMPT=ask

    app_start_for_keys "$key"
    pid=$APP_PID
    window=$APP_WINDOW

    press_keys Tab space
    wait_for_prompt
    wait_until 10 "the prompt to hold the keyboard focus" e2e_prompt_focused
    xdotool key "$key"

    wait_for_finished_state "$window" 30
    wait_for_keyboard_focus "$window"

    if [ "$key" = Return ]; then
        expect_product_removed
    else
        for part in "${!NARVO_PART_NAMES[@]}"; do
            [ "$part" -eq 5 ] && continue # the presets, left at "Don't do anything"
            [ -e "$(narvo_part_path "$part")" ] || fail "Cancel: removed all the same: $(narvo_part_path "$part")"
        done
    fi

    sleep 0.6 # past the double-click time, so that "close" takes the key
    press_keys Return
    expect_exit "$pid" 0
done

e2e_log "ok"
