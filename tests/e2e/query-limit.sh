#!/usr/bin/env bash
# A receipt query that never answers, in the real window: the VST3 bundle and
# its receipt are installed, the prompt is accepted, and the query that
# verifies the receipt afterwards hangs. The window keeps drawing itself
# meanwhile; the query is ended at its time limit, its processes with it, and
# since the receipt may still be there the part is reported as left.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

use_standins limit
vst3="/Library/Audio/Plug-Ins/VST3/narvo.vst3"
mkdir -p "$vst3/Contents"
echo payload >"$vst3/Contents/data.bin"
: >"$STANDIN_RECEIPTS_DIR/com.draskell.narvo.vst3"
export STANDIN_PROMPT=accept

# A pkgutil first on PATH that hands every call to the stand-in, except the
# second query for the VST3 receipt: that one records its process and never
# answers.
tools="$E2E_WORK/tools"
mkdir -p "$tools"
cat >"$tools/pkgutil" <<SCRIPT
#!/bin/sh
case "\$1" in
    --pkgs=*'vst3\$')
        if [ -e '$E2E_WORK/asked' ]; then
            echo \$\$ >'$E2E_WORK/hung.pid'
            exec sleep 600
        fi
        : >'$E2E_WORK/asked' ;;
esac
exec '$STANDINS_DIR/pkgutil' "\$@"
SCRIPT
chmod +x "$tools/pkgutil"
export PATH="$tools:$PATH"

app_start limit
pid=$APP_PID
app_wait_window "$pid"
window=$APP_WINDOW
click_button "$window"

e2e_query_hangs()
{
    [ -s "$E2E_WORK/hung.pid" ]
}
wait_until 20 "the receipt query that hangs" e2e_query_hangs
hung=$(cat "$E2E_WORK/hung.pid")
started=$(e2e_now)

# The window answers while the query hangs.
wait_for_paint "$window"
before="$E2E_WORK/hanging.png"
screenshot "$window" "$before"
"$XTOOL" cover "$window" 20 100 400 150 300 || fail "cannot cover the window"
e2e_area_redrawn()
{
    screenshot "$window" "$E2E_WORK/now.png" && region_same "$before" "$E2E_WORK/now.png" 20 100 400 150
}
wait_until 5 "the uncovered area to be drawn again while the query hangs" e2e_area_redrawn
app_has_ended "$hung" && fail "the hanging query ended before its time limit"

wait_until 60 "the finished state after the query's time limit" e2e_button_row_plain "$window"
e2e_log "the finished state came $(e2e_elapsed "$started")s after the query began to hang"
app_has_ended "$hung" || fail "the query that hung (process $hung) was not ended"

{
    printf 'VST3\n----\n\nUnable to remove installation package\n\n\n'
    printf '###########################################\n\nThere was errors in uninstallation!\nPlease check the log above for more information.\n\n\n'
} >"$E2E_WORK/expected.txt"
expect_log_text "$window" "$E2E_WORK/expected.txt"
[ ! -e "$vst3" ] || fail "the bundle is still there"
expect_eq "forgets of the receipt" 1 "$(grep -c -x $'pkgutil\t--forget\tcom.draskell.narvo.vst3' "$STANDIN_LOG" || true)"

click_button "$window"
expect_exit "$pid" 0

e2e_log "ok"
