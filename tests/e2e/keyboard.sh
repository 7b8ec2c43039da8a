#!/usr/bin/env bash
# A whole uninstall with the keyboard alone, in the real window: the pointer
# is off the window and never clicks. The window takes the keyboard focus
# when it is shown, and the preset choice has it: Down picks "Delete them",
# Tab goes to the button and Space presses it. After the run the focus is on
# "close"; Tab goes round to the log, whose report is copied out with the
# keys, Tab goes back to "close", and Return ends the program with status 0.
# Everything is gone, the presets too.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

use_standins main
narvo_install || fail "cannot lay out the installation"
export STANDIN_PROMPT=accept

app_start_for_keys main

press_keys Down Tab space
wait_for_finished_state "$APP_WINDOW" 30
app_is_running "$APP_PID" || fail "the application ended after the uninstall"
expect_eq "privileged commands run" 1 "$(calls_of osascript)"

press_keys Tab
expected_report "${NARVO_PART_NAMES[@]}" >"$E2E_WORK/expected.txt"
read_log_text_by_keys >"$E2E_WORK/log.txt"
if ! cmp -s "$E2E_WORK/expected.txt" "$E2E_WORK/log.txt"; then
    diff -u "$E2E_WORK/expected.txt" "$E2E_WORK/log.txt" >&2 || true
    fail "the log, copied with the keys, does not hold the report of all six parts"
fi

press_keys Tab Return
expect_exit "$APP_PID" 0

expect_product_removed
presets=$(narvo_part_path 5)
[ ! -e "$presets" ] || fail "still there after the uninstall: $presets"

e2e_log "ok"
