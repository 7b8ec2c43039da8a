#!/usr/bin/env bash
# A whole uninstall as a user does it, in the real window: a full simulated
# installation (four bundles, the shared folder, presets, five receipts), the
# stand-ins first on PATH, "Delete them" chosen with the keyboard, the button
# clicked, the report read from the log through the clipboard, the machine
# checked afterwards, and "close" ending the program with status 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

[ -x "${STANDINS_DIR:-}/pkgutil" ] || fail "the stand-ins are missing (STANDINS_DIR=${STANDINS_DIR:-unset})"

bundles=(
    "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin"
    "/Library/Audio/Plug-Ins/Components/narvo.component"
    "/Library/Audio/Plug-Ins/VST/narvo.vst"
    "/Library/Audio/Plug-Ins/VST3/narvo.vst3"
)
common="/opt/Application Support/draskell/narvo"
presets="$HOME/Documents/draskell/narvo"
receipts=(com.draskell.narvo.aax com.draskell.narvo.au com.draskell.narvo.vst com.draskell.narvo.vst3 com.draskell.narvo.common)

# Beside every target something that is not the product's and must stay.
canaries=(
    "/Library/Audio/Plug-Ins/VST3/other.vst3/Contents/x"
    "/opt/Application Support/draskell/other/keep.txt"
    "$HOME/Documents/keep.txt"
)

for target in "${bundles[@]}" "$common" "$presets"; do
    mkdir -p "$target/Contents"
    echo payload >"$target/Contents/data.bin"
done
for canary in "${canaries[@]}"; do
    mkdir -p "$(dirname "$canary")"
    echo keep >"$canary"
done

export STANDIN_RECEIPTS_DIR="$E2E_WORK/receipts"
mkdir -p "$STANDIN_RECEIPTS_DIR"
for id in "${receipts[@]}" com.other.product; do
    : >"$STANDIN_RECEIPTS_DIR/$id"
done

export PATH="$STANDINS_DIR:$PATH"
export STANDIN_PROMPT=accept
export STANDIN_LOG="$E2E_WORK/standins.log"

app_start main
app_wait_window "$APP_PID"

# "Delete them": open the box, close its menu, step to the second item.
click_at "$APP_WINDOW" 350 534
press_keys Escape Down
sleep 0.3

click_button "$APP_WINDOW"
wait_for_finished_state "$APP_WINDOW" 30
app_is_running "$APP_PID" || fail "the application ended after the uninstall"

read_log_text "$APP_WINDOW" >"$E2E_WORK/log.txt"

{
    for name in AAX AU VST2 VST3 "Common files" "User preset files"; do
        printf '%s\n%s\n\nComponent uninstalled succesfully\n\n\n' "$name" "$(printf '%*s' ${#name} '' | tr ' ' -)"
    done
    printf '###########################################\n\nHoorraah! All components were uninstalled succesfully!\n\n\n'
} >"$E2E_WORK/expected.txt"

if ! cmp -s "$E2E_WORK/expected.txt" "$E2E_WORK/log.txt"; then
    diff -u "$E2E_WORK/expected.txt" "$E2E_WORK/log.txt" >&2 || true
    fail "the log does not hold the expected report"
fi

for target in "${bundles[@]}" "$common" "$presets"; do
    [ ! -e "$target" ] || fail "still there after the uninstall: $target"
done
for canary in "${canaries[@]}"; do
    [ -f "$canary" ] || fail "removed although it is not the product's: $canary"
done
for id in "${receipts[@]}"; do
    [ ! -e "$STANDIN_RECEIPTS_DIR/$id" ] || fail "receipt still known: $id"
done
[ -e "$STANDIN_RECEIPTS_DIR/com.other.product" ] || fail "another product's receipt was forgotten"

expect_eq "privileged commands run" 1 "$(grep -c "^osascript" "$STANDIN_LOG")"

if [ -n "${E2E_OUT:-}" ]; then
    screenshot "$APP_WINDOW" "$E2E_OUT/finished.png"
fi

click_button "$APP_WINDOW"
expect_exit "$APP_PID" 0

e2e_log "ok"
