#!/usr/bin/env bash
# A whole uninstall as a user does it, in the real window: a full simulated
# installation (four bundles, the shared folder, presets, five receipts), the
# stand-ins first on PATH, "Delete them" chosen with the keyboard, the button
# clicked, the report read from the log through the clipboard, the machine
# checked afterwards, and "close" ending the program with status 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

# Beside every target something that is not the product's and must stay.
canaries=(
    "/Library/Audio/Plug-Ins/VST3/other.vst3/Contents/x"
    "/opt/Application Support/draskell/other/keep.txt"
    "$HOME/Documents/keep.txt"
)
for canary in "${canaries[@]}"; do
    mkdir -p "$(dirname "$canary")"
    echo keep >"$canary"
done

use_standins main
narvo_install || fail "cannot lay out the installation"
: >"$STANDIN_RECEIPTS_DIR/com.other.product"
export STANDIN_PROMPT=accept

app_start main
app_wait_window "$APP_PID"

choose_delete_them "$APP_WINDOW"

click_button "$APP_WINDOW"
wait_for_finished_state "$APP_WINDOW" 30
app_is_running "$APP_PID" || fail "the application ended after the uninstall"

expected_report "${NARVO_PART_NAMES[@]}" >"$E2E_WORK/expected.txt"

expect_log_text "$APP_WINDOW" "$E2E_WORK/expected.txt"

expect_product_removed
presets=$(narvo_part_path 5)
[ ! -e "$presets" ] || fail "still there after the uninstall: $presets"
for canary in "${canaries[@]}"; do
    [ -f "$canary" ] || fail "removed although it is not the product's: $canary"
done
[ -e "$STANDIN_RECEIPTS_DIR/com.other.product" ] || fail "another product's receipt was forgotten"

expect_eq "privileged commands run" 1 "$(grep -c "^osascript" "$STANDIN_LOG")"

if [ -n "${E2E_OUT:-}" ]; then
    screenshot "$APP_WINDOW" "$E2E_OUT/finished.png"
fi

click_button "$APP_WINDOW"
expect_exit "$APP_PID" 0

e2e_log "ok"
