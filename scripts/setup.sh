#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the demo
# need and this machine lacks, then JUCE 8.0.6 (scripts/install-juce.sh). Safe
# to run again: it installs nothing that is already there.
set -euo pipefail

packages=(
    # toolchain, and the certificates npm needs to reach its registry
    build-essential cmake ninja-build pkg-config git ca-certificates
    # JUCE 8 from Debian 13's source package (scripts/install-juce.sh), and
    # what it links against on Linux
    dpkg-dev debian-archive-keyring libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    # tests; apt-utils and gnupg make and sign the fake Debian repositories
    # of tests/setup
    googletest libgtest-dev bubblewrap apt-utils gnupg
    # the house style, checked by scripts/check-style.sh, and the workflows'
    # YAML, read by scripts/check-workflow.py
    clang-format shellcheck python3-yaml
    # the clang build of the test command (the clang preset): clang 19 and
    # libc++, as Xcode's Apple clang builds, for its warnings and the
    # includes libstdc++ lets pass; that build makes its own GoogleTest, with
    # libc++, from googletest's source (/usr/src/googletest)
    clang-19 libc++-19-dev libc++abi-19-dev
    # the two shells the removal command is tried under
    dash bash
    # the tool's JSON against its schema, and its man page, checked by the tests
    python3-jsonschema mandoc
    # a display for the window tests and the demo, and tools to drive it
    xvfb xauth xdotool xclip x11-utils imagemagick
    # benchmarks: the start-up probe's X extension, and the profiler
    libxdamage-dev valgrind
    # the app icon: renders app/icon/Uninstaller.svg to the PNG the bundle is made from
    librsvg2-bin
)

# The typeface comes from the npm registry. Node.js may have come from
# elsewhere with its own npm, so the command counts, not the package.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

if [ "$(uname -s)" != "Linux" ]; then
    echo "setup: not Linux; install CMake and a JUCE checkout yourself (see README)." >&2
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# Another apt may hold apt's or dpkg's lock: on a fresh cloud machine,
# unattended-upgrades does for its first minutes. Each apt call waits for it,
# up to UNINSTALLER_APT_LOCK_TIMEOUT seconds (default 10 minutes).
# apt-get install waits itself (DPkg::Lock::Timeout); apt-get update gives
# up at once on its lists' lock, so it is tried again until the time is up.
lock_timeout=${UNINSTALLER_APT_LOCK_TIMEOUT:-600}
if ! [[ $lock_timeout =~ ^[0-9]{1,7}$ ]]; then
    echo "setup: UNINSTALLER_APT_LOCK_TIMEOUT is not a number of seconds: '$lock_timeout'" >&2
    exit 1
fi
lock_pattern='Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock (the )?(administration )?directory'
apt_status=/var/lib/dpkg/status apt_lists=/var/lib/apt/lists
eval "$(apt-config shell apt_status Dir::State::status/f apt_lists Dir::State::Lists/d)"
dpkg_locks=("${apt_status%/*}/lock-frontend" "${apt_status%/*}/lock")
lists_lock="${apt_lists%/}/lock"

# lock_holder [LOG]: the process that holds one of the locks in apt_locks
# (those of the call at hand), as "process PID (COMMAND) holding FILE", from
# the kernel's table of locks or else from apt's own words in LOG; nothing
# where it cannot tell.
lock_holder() {
    local file line pid
    for file in "${apt_locks[@]}"; do
        line=$(lslocks --noheadings --raw -o PID,COMMAND,PATH 2>/dev/null | awk -v f="$file" '$3 == f { print $1, $2; exit }')
        if [ -n "$line" ]; then
            pid=${line%% *}
            echo "process $pid (${line#* }) holding $file"
            return
        fi
    done
    if [ -n "${1:-}" ]; then
        sed -nE 's/.*Could not get lock ([^ ]+)\. It is held by process ([0-9]+) \(([^)]*)\).*/process \2 (\3) holding \1/p' "$1" | head -n 1
    fi
}

# apt_wait ARG...: apt-get ARG..., waiting for a lock another apt holds:
# the lists' for an update, dpkg's for the rest.
apt_wait() {
    local deadline=$((SECONDS + lock_timeout)) log holder said=0 status left apt_locks
    apt_locks=("${dpkg_locks[@]}")
    [ "$1" != update ] || apt_locks=("$lists_lock")
    log=$(mktemp)
    while :; do
        holder=$(lock_holder)
        if [ -n "$holder" ] && [ "$said" -eq 0 ]; then
            echo "setup: another apt is at work ($holder); waiting up to $lock_timeout s for it (UNINSTALLER_APT_LOCK_TIMEOUT)"
            said=1
        fi
        left=$((deadline - SECONDS))
        [ "$left" -ge 0 ] || left=0
        status=0
        # Set through env, after sudo, which resets the environment.
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$left" "$@" >"$log" 2>&1 || status=$?
        if [ "$status" -eq 0 ]; then
            rm -f "$log"
            return 0
        fi
        if ! grep -qE "$lock_pattern" "$log"; then
            cat "$log" >&2
            rm -f "$log"
            echo "setup: apt-get $1 failed (status $status)" >&2
            exit 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            holder=$(lock_holder "$log")
            grep -E '^E: ' "$log" >&2 || true
            rm -f "$log"
            echo "setup: apt's lock is still held after $lock_timeout s${holder:+, by $holder}" >&2
            echo "setup:   set UNINSTALLER_APT_LOCK_TIMEOUT to the seconds to wait (now $lock_timeout), or let the other apt finish and run setup again" >&2
            exit 1
        fi
        if [ "$said" -eq 0 ]; then
            holder=$(lock_holder "$log")
            echo "setup: another apt is at work${holder:+ ($holder)}; waiting up to $lock_timeout s for it (UNINSTALLER_APT_LOCK_TIMEOUT)"
            said=1
        fi
        sleep 2
    done
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build and test packages are installed"
else
    echo "setup: installing ${missing[*]}"
    apt_wait update -qq
    apt_wait install -y -qq --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/install-juce.sh"
echo "setup: done"
