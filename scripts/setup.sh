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
    # the clang build of the test command (the clang preset): clang's
    # warnings, as AppleClang gives them, before a Mac does
    clang-16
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

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build and test packages are installed"
else
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi

    echo "setup: installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/install-juce.sh"
echo "setup: done"
