#!/usr/bin/env bash
# Started as some daemons and launchers start a program: SIGCHLD ignored (so
# that, unless the program resets it, the system reaps every child itself and
# no wait learns how one ended) and standard input and standard error closed
# (so that, unless the program opens them, the next descriptor it opens takes
# their numbers). The whole uninstall still goes through: every part removed
# and reported so, and "close" ends the program with status 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

use_standins odd-start
narvo_install || fail "cannot lay out the installation"
export STANDIN_PROMPT=accept

log="$E2E_WORK/odd-start.log"
# The subshell ignores SIGCHLD and closes the descriptors, then becomes the
# application: an ignored signal stays ignored across exec.
(
    trap '' CHLD
    exec "$UNINSTALLER_APP" <&- 2>&- >"$log"
) &
APP_PID=$!
E2E_PIDS+=("$APP_PID")
E2E_LOGS+=("$log")

app_wait_window "$APP_PID"
choose_delete_them "$APP_WINDOW"
click_button "$APP_WINDOW"
wait_for_finished_state "$APP_WINDOW" 30

expected_report "${NARVO_PART_NAMES[@]}" >"$E2E_WORK/expected.txt"
expect_log_text "$APP_WINDOW" "$E2E_WORK/expected.txt"
expect_product_removed
[ ! -e "$(narvo_part_path 5)" ] || fail "still there after the uninstall: $(narvo_part_path 5)"

click_button "$APP_WINDOW"
expect_exit "$APP_PID" 0

e2e_log "ok"
