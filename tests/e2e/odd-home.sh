#!/usr/bin/env bash
# The real window with a home folder whose path is not UTF-8 (a Latin-1 name):
# the app starts and works, the VST3 bundle goes, and the preset folder, whose
# path the app cannot name exactly, is neither removed nor put into the
# command; the report says it could not be checked, and the summary says
# there were errors. Nothing near the home folder is touched.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

home=$(printf '/home/jos\xe9')
bundle=$(narvo_part_path 3)
presets="$home/Documents/draskell/narvo"
# What a reader that skips the byte after \xe9 would name instead.
lookalike=$(printf '/home/jos\tocuments/draskell/narvo')

for target in "$bundle" "$presets" "$lookalike"; do
    mkdir -p "$target"
    echo keep >"$target/data.bin"
done

export HOME="$home"
use_standins main
export STANDIN_PROMPT=accept

app_start main
app_wait_window "$APP_PID"

choose_delete_them "$APP_WINDOW"

click_button "$APP_WINDOW"
wait_for_finished_state "$APP_WINDOW" 30

{
    printf 'VST3\n----\n\nComponent uninstalled succesfully\n\n\n'
    printf 'User preset files\n-----------------\n\nUnable to remove:\n'
    printf '    /home/jos\\xe9/Documents/draskell/narvo (not checked: the home folder'"'"'s path is not valid UTF-8)\n\n\n\n'
    printf '###########################################\n\nThere was errors in uninstallation!\nPlease check the log above for more information.\n\n\n'
} >"$E2E_WORK/expected.txt"

expect_log_text "$APP_WINDOW" "$E2E_WORK/expected.txt"

[ ! -e "$bundle" ] || fail "the VST3 bundle is still there"
[ -f "$presets/data.bin" ] || fail "the preset folder that could not be checked was removed"
[ -f "$lookalike/data.bin" ] || fail "a folder the app never checked was removed"
expect_eq "removals run" 1 "$(grep -c $'^sudo\trm' "$STANDIN_LOG")"
grep -q $'^sudo\trm\t-rf\t/Library/Audio/Plug-Ins/VST3/narvo.vst3$' "$STANDIN_LOG" || fail "the bundle's removal is not in the stand-ins' log"

click_button "$APP_WINDOW"
expect_exit "$APP_PID" 0

e2e_log "ok"
