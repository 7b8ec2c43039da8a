#!/usr/bin/env bash
# SIGHUP (the terminal closed) asks the application to quit as SIGTERM does:
# while the administrator prompt is held open, with "Delete them" chosen, it
# stays until the run is over, the presets removed too, then ends with 0. A
# burst of SIGTERM at rest ends it with 0 as well: no signal of the burst
# finds the default handler back while the quit is under way.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

e2e_log "case: SIGHUP while the prompt is open, presets chosen"
use_standins hangup
narvo_install || fail "cannot lay out the installation"
release="$E2E_WORK/hangup.release"
export STANDIN_PROMPT="wait:$release"

app_start hangup
pid=$APP_PID
app_wait_window "$pid"
choose_delete_them "$APP_WINDOW"
click_button "$APP_WINDOW"
wait_for_prompt

kill -HUP "$pid"
sleep 1
app_is_running "$pid" || fail "SIGHUP ended the application while the prompt was still open"

touch "$release"
expect_exit "$pid" 0
expect_product_removed
presets=$(narvo_part_path 5)
[ ! -e "$presets" ] || fail "the chosen presets are still there: $presets"
expect_eq "receipt queries, before and after the command" 10 "$(grep -c $'^pkgutil\t--pkgs=' "$STANDIN_LOG" || true)"

e2e_log "case: a burst of SIGTERM at rest"
unset STANDIN_PROMPT
use_standins burst
app_start burst
pid=$APP_PID
app_wait_window "$pid"

# As fast as the shell can send them, until the application has gone.
for _ in $(seq 500); do
    kill -TERM "$pid" 2>/dev/null || break
done

expect_exit "$pid" 0

e2e_log "ok"
