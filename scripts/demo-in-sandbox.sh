#!/usr/bin/env bash
# The Linux demo, run by scripts/run.sh inside tests/sandbox/sandbox.sh: lays
# out a complete narvo installation in the sandbox's own /Library, /opt and
# home folder, with its five receipts in the pkgutil stand-in's database,
# starts the real application with the stand-ins first on PATH and, once it
# has quit, shows what is left.
#
#   scripts/demo-in-sandbox.sh APP STANDINS_DIR
#
# STANDIN_PROMPT (default "ask": a dialog asks you) is passed on to osascript.
# UNINSTALLER_DEMO_DRIVEN=1: scripts/drive-demo.sh drives the window, not you.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: demo-in-sandbox.sh APP STANDINS_DIR (scripts/run.sh starts it)" >&2
    exit 2
fi
app=$1
standins=$2

# The installation every test lays out: tests/support/installation.sh.
# shellcheck source=../tests/support/installation.sh
source "$(dirname "$0")/../tests/support/installation.sh"

# This script writes into /Library, /opt and HOME: only ever inside the
# sandbox.
if ! narvo_in_sandbox; then
    echo "demo: not inside the sandbox; start the demo with scripts/run.sh" >&2
    exit 1
fi

receipts=/tmp/receipts
calls=/tmp/standin-calls.log

parts=()
for i in "${!NARVO_PART_NAMES[@]}"; do
    parts+=("$(narvo_part_path "$i")")
done
ids=("${NARVO_RECEIPTS[@]:0:5}")
mapfile -t neighbours < <(narvo_neighbour_paths)
neighbour_ids=("${NARVO_NEIGHBOUR_RECEIPTS[@]}")

mkdir -p "$receipts"
STANDIN_RECEIPTS_DIR="$receipts" narvo_install --neighbours

export PATH="$standins:$PATH"
export STANDIN_RECEIPTS_DIR="$receipts"
export STANDIN_PROMPT="${STANDIN_PROMPT:-ask}"
export STANDIN_LOG="$calls"

show() {
    local path
    for path in "$@"; do
        if [ -e "$path" ]; then
            printf '  present  %s\n' "$path"
        else
            printf '  gone     %s\n' "$path"
        fi
    done
}

show_receipts() {
    local id
    for id in "$@"; do
        # pkgutil searches with a regular expression: asked for the whole
        # identifier, literally, it names that receipt or nothing.
        if [ "$(pkgutil --pkgs="^${id//./\\.}\$" 2>/dev/null)" = "$id" ]; then
            printf '  known    %s\n' "$id"
        else
            printf '  gone     %s\n' "$id"
        fi
    done
}

# One line of the stand-ins' log (TAB-separated, with \\ \t \n \r escapes) as
# a shell command line.
show_call() {
    local field shown=""
    local -a fields
    IFS=$'\t' read -r -a fields <<<"$1"
    for field in "${fields[@]}"; do
        field=$(printf '%b' "$field")
        if [[ $field =~ ^[A-Za-z0-9_./=+-]+$ ]]; then
            shown+=" $field"
        else
            shown+=" '${field//\'/\'\\\'\'}'"
        fi
    done
    echo " $shown"
}

echo
echo "demo: a complete narvo installation, inside the sandbox:"
show "${parts[@]}"
show_receipts "${ids[@]}"
echo "demo: and what must stay:"
show "${neighbours[@]}"
show_receipts "${neighbour_ids[@]}"
echo
echo "demo: starting $app"
if [ "${UNINSTALLER_DEMO_DRIVEN:-}" = 1 ]; then
    echo "demo: scripts/drive-demo.sh chooses \"Delete them\" to include the presets and presses the button;"
    echo "demo: the osascript stand-in answers the administrator prompt OK (STANDIN_PROMPT=$STANDIN_PROMPT)."
else
    echo "demo: choose \"Delete them\" to include the presets, then press the button."
    echo "demo: the administrator prompt (STANDIN_PROMPT=$STANDIN_PROMPT) comes from the osascript stand-in."
    if [ "$STANDIN_PROMPT" = ask ]; then
        echo "demo: in its window Return answers OK and Escape Cancel; the keyboard focus then goes back to the app."
    fi
fi
: >"$calls"

# What the application and the tools it starts print goes to a file, shown
# after the run, so that it does not mix with this report.
output=/tmp/app-output.log
status=0
"$app" >"$output" 2>&1 || status=$?
unset STANDIN_LOG

echo
echo "demo: the application quit (exit status $status). Through the stand-ins it ran:"
if grep -qE '^(osascript|sudo)' "$calls"; then
    grep -E '^(osascript|sudo)' "$calls" | while IFS= read -r line; do show_call "$line"; done
else
    echo "  nothing"
fi
if [ -s "$output" ]; then
    echo "demo: its output (osascript's result; pkgutil's answers to the checks afterwards):"
    tr '\r' '\n' <"$output" | grep -v '^$' | sed 's/^/  /'
fi
echo
echo "demo: what is left of narvo:"
show "${parts[@]}"
show_receipts "${ids[@]}"
echo "demo: and the neighbours:"
show "${neighbours[@]}"
show_receipts "${neighbour_ids[@]}"
echo
echo "demo: all of this lived in the sandbox's own /Library, /opt and home folder, which vanish now;"
echo "demo: nothing on this machine was touched."
exit "$status"
