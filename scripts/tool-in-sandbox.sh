#!/usr/bin/env bash
# `scripts/run.sh --tool ARGS` on Linux, inside tests/sandbox/sandbox.sh:
# lays out the complete, made-up narvo installation in the sandbox's own
# /Library, /opt and home folder, with its five receipts in the pkgutil
# stand-in's database, and a made-up user, alice (uid 1001), with presets in
# her own home folder; then runs narvo-uninstall ARGS as root, with the
# stand-ins first on PATH, and shows what is left. Its own lines go to
# standard error, so that standard output is the tool's alone (for --json).
#
#   scripts/tool-in-sandbox.sh TOOL STANDINS_DIR [ARGS...]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: tool-in-sandbox.sh TOOL STANDINS_DIR [ARGS...] (scripts/run.sh --tool starts it)" >&2
    exit 2
fi
tool=$1
standins=$2
shift 2

# shellcheck source=../tests/support/installation.sh
source "$(dirname "$0")/../tests/support/installation.sh"

# This script writes into /Library, /opt, /home and over /etc/passwd: only
# ever inside the sandbox.
if ! narvo_in_sandbox; then
    echo "tool: not inside the sandbox; start it with scripts/run.sh --tool" >&2
    exit 1
fi

receipts=/tmp/receipts
mkdir -p "$receipts"
STANDIN_RECEIPTS_DIR="$receipts" narvo_install --neighbours

# alice, in a user database of the sandbox's own, bound over /etc/passwd
# until the sandbox goes.
cp /etc/passwd /tmp/passwd
echo "alice:x:1001:1001:A made-up user:/home/alice:/bin/sh" >>/tmp/passwd
mount --bind /tmp/passwd /etc/passwd
mkdir -p /home/alice/Documents/draskell/narvo
printf 'a preset\n' >/home/alice/Documents/draskell/narvo/mine.preset
chown -R 1001:1001 /home/alice

export PATH="$standins:$PATH"
export STANDIN_RECEIPTS_DIR="$receipts"
# The stand-ins' sudo and pkgutil take this as their caller having root's rights.
export STANDIN_PRIVILEGED=1

{
    echo "tool: a complete, made-up narvo installation in the sandbox, and alice's presets in"
    echo "tool: /home/alice/Documents/draskell/narvo (add --presets-of alice to remove them)."
    echo "tool: running $(basename "$tool") $* as root"
} >&2
status=0
"$tool" "$@" || status=$?
{
    echo "tool: narvo-uninstall exited with status $status. What is left of narvo:"
    for i in "${!NARVO_PART_NAMES[@]}"; do
        path=$(narvo_part_path "$i")
        [ "$i" -eq 5 ] && path=/home/alice/Documents/draskell/narvo
        if [ -e "$path" ]; then printf '  present  %s\n' "$path"; else printf '  gone     %s\n' "$path"; fi
    done
    for id in "${NARVO_RECEIPTS[@]:0:5}"; do
        if [ -e "$receipts/$id" ]; then printf '  known    %s\n' "$id"; else printf '  gone     %s\n' "$id"; fi
    done
    echo "tool: all of this lived in the sandbox, which vanishes now; nothing on this machine was touched."
} >&2
exit "$status"
