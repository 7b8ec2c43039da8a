#!/usr/bin/env bash
# Runs scripts/setup.sh while another process holds one of apt's locks, as
# unattended-upgrades does on a fresh cloud machine: dpkg's frontend lock
# (apt-get install) or the lists' lock (apt-get update). Held throughout,
# setup waits, says so, and then stops naming the holder and the variable
# that waits longer; released while setup waits, setup goes on past it.
#
# apt and dpkg work in private folders of this test (APT_CONFIG for apt's
# status file, lists, caches and sources; DPKG_ADMINDIR for dpkg-query), so
# the locks held are the test's own and every package counts as missing.
# The sources are empty: setup's apt-get update succeeds and its install
# then finds no package, which is as far as it can get here. A copy of
# setup.sh runs, next to a stand-in install-juce.sh that only says it ran.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# shellcheck source=lib.sh
source "$source_dir/tests/setup/lib.sh"
apt_state_watch /etc/apt /var/lib/apt/lists /var/lib/dpkg/status '/var/lib/dpkg/lock*'

tmp=$(mktemp -d)
holder_pid=""
cleanup() {
    if [ -n "$holder_pid" ]; then kill "$holder_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/scripts" "$tmp/dpkg/info" "$tmp/dpkg/updates" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/etc/sources.list.d"
# SETUP_SCRIPT runs another version of setup.sh against the same cases.
cp "${SETUP_SCRIPT:-$source_dir/scripts/setup.sh}" "$tmp/scripts/setup.sh"
printf '%s\n' '#!/bin/sh' 'echo "install-juce stand-in: ran"' >"$tmp/scripts/install-juce.sh"
chmod +x "$tmp/scripts/setup.sh" "$tmp/scripts/install-juce.sh"
: >"$tmp/dpkg/status"
: >"$tmp/etc/sources.list"
cat >"$tmp/apt.conf" <<EOF
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Pre-Invoke;
#clear DPkg::Post-Invoke;
Dir::State::status "$tmp/dpkg/status";
Dir::State "$tmp/state";
Dir::State::Lists "$tmp/lists";
Dir::Cache "$tmp/cache";
Dir::Etc::SourceList "$tmp/etc/sources.list";
Dir::Etc::SourceParts "$tmp/etc/sources.list.d";
EOF
mkdir -p "$tmp/state"

# hold FILE READY: holds an fcntl lock on FILE, as apt and dpkg take theirs,
# until killed; READY is written once it is held.
hold() {
    python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(3600)' "$1" "$2" &
    holder_pid=$!
    for _ in $(seq 100); do
        [ -e "$2" ] && return 0
        sleep 0.1
    done
    flunk "hold $1" "the lock was never taken"
    return 1
}

release() {
    kill "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
    holder_pid=""
}

# run_setup NAME TIMEOUT: setup.sh with the private apt and dpkg, in the
# background; its pid in $setup_pid, its output in $tmp/NAME.out and .err.
run_setup() {
    APT_CONFIG="$tmp/apt.conf" DPKG_ADMINDIR="$tmp/dpkg" UNINSTALLER_APT_LOCK_TIMEOUT="$2" \
        "$tmp/scripts/setup.sh" >"$tmp/$1.out" 2>"$tmp/$1.err" &
    setup_pid=$!
}

show_output() {
    sed 's/^/    out: /' "$tmp/$1.out" >&2
    sed 's/^/    err: /' "$tmp/$1.err" >&2
}

# name | the lock held | what the messages name
held_cases=(
    "held dpkg lock|$tmp/dpkg/lock-frontend|apt-get install"
    "held lists lock|$tmp/lists/lock|apt-get update"
)
for row in "${held_cases[@]}"; do
    IFS='|' read -r name lock _ <<<"$row"
    file=${name// /-}
    hold "$lock" "$tmp/$file.ready" || continue
    run_setup "$file" 3
    status=0
    wait "$setup_pid" || status=$?
    release
    ok=1
    if [ "$status" -eq 0 ]; then
        flunk "$name" "setup succeeded"
        ok=0
    fi
    # One line says that it waits, before the end; the end names the holder
    # by its pid and the variable.
    if ! grep -qE "^setup: .*waiting up to 3 s .*UNINSTALLER_APT_LOCK_TIMEOUT" "$tmp/$file.out"; then
        flunk "$name" "no line says that setup waits"
        ok=0
    fi
    if ! grep -qE "^setup: apt's lock is still held after 3 s, by process [0-9]+ \(python3\) holding $lock\$" "$tmp/$file.err"; then
        flunk "$name" "the last words do not name the holder of $lock"
        ok=0
    fi
    if ! grep -qE "^setup: .*UNINSTALLER_APT_LOCK_TIMEOUT" "$tmp/$file.err"; then
        flunk "$name" "the last words do not name UNINSTALLER_APT_LOCK_TIMEOUT"
        ok=0
    fi
    if grep -q "install-juce stand-in" "$tmp/$file.out"; then
        flunk "$name" "setup went on to install JUCE"
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then
        pass "$name: setup waits, then names the holder and UNINSTALLER_APT_LOCK_TIMEOUT"
        grep -h '^setup:' "$tmp/$file.out" "$tmp/$file.err" | sed 's/^/    /'
    else
        show_output "$file"
    fi
done

# Released while setup waits (once it has said so): setup goes on past the
# lock, and what stops it then is the empty sources' missing packages.
for row in "${held_cases[@]}"; do
    IFS='|' read -r name lock _ <<<"$row"
    file=released-${name// /-}
    hold "$lock" "$tmp/$file.ready" || continue
    run_setup "$file" 300
    for _ in $(seq 600); do
        grep -q "waiting up to" "$tmp/$file.out" 2>/dev/null && break
        kill -0 "$setup_pid" 2>/dev/null || break
        sleep 0.1
    done
    waited=$(grep -c "waiting up to" "$tmp/$file.out" || true)
    release
    status=0
    wait "$setup_pid" || status=$?
    if [ "$waited" -ne 1 ]; then
        flunk "released $name" "setup did not say that it waits (status $status)"
        show_output "$file"
    elif grep -qE "Could not get lock|still held|Unable to acquire" "$tmp/$file.err"; then
        flunk "released $name" "setup stopped at the lock after it was released"
        show_output "$file"
    elif ! grep -q "Unable to locate package" "$tmp/$file.err"; then
        flunk "released $name" "setup did not get as far as the install (status $status)"
        show_output "$file"
    else
        pass "released $name: setup went on once the lock was free"
    fi
done

apt_state_unchanged "the machine's apt and dpkg state is unchanged"
finish apt-lock
