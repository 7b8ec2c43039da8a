#!/usr/bin/env bash
# Builds the application and starts it.
#
# On macOS: builds the app bundle (Release) and opens it. It is the real
# uninstaller there: it removes narvo from this Mac.
#
# On Linux: a demo that touches nothing on the machine. The real application
# runs inside the test sandbox (tests/sandbox/sandbox.sh) against a complete
# narvo installation made up in the sandbox's own /Library, /opt and home
# folder, with the stand-ins for pkgutil, osascript and sudo first on PATH.
# The administrator prompt is a small dialog that asks you (STANDIN_PROMPT=ask;
# set STANDIN_PROMPT=cancel or accept to answer it ahead).
#
# Without a display (DISPLAY unset: a server, a container, CI) the demo runs
# by itself on a private Xvfb (scripts/drive-demo.sh): it chooses "Delete
# them", presses the button, has the prompt answered OK, prints the log as the
# window shows it and what is left, and writes screenshots of the window
# before and after to build/release/screenshots.
#
# scripts/run.sh --tool [ARGS...] builds narvo-uninstall instead and runs it
# with ARGS. On Linux it runs as root in the same sandbox, against the same
# made-up installation, with a made-up user, alice, who has presets
# (scripts/tool-in-sandbox.sh); on macOS it is the real tool, run as you.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/release
tool_args=()
with_tool=false
if [ "${1:-}" = --tool ]; then
    with_tool=true
    shift
    tool_args=("$@")
fi

# With --tool, standard output is the tool's alone (its JSON can be piped
# on), so this script's own lines and the build's go to standard error.
if $with_tool; then
    exec 3>&1 1>&2
fi

if [ "$(uname -s)" = Darwin ]; then
    # The presets name no generator: Ninja where it is installed, else
    # CMake's default (Makefiles).
    if command -v ninja >/dev/null 2>&1; then
        export CMAKE_GENERATOR=Ninja
    fi
    if $with_tool; then
        echo "run: configuring and building narvo-uninstall in $build_dir"
        cmake --preset release >/dev/null
        cmake --build --preset release --target narvo-uninstall
        exec "$build_dir/narvo-uninstall" "${tool_args[@]}" 1>&3 3>&-
    fi
    echo "run: configuring and building the app bundle in $build_dir"
    cmake --preset release >/dev/null
    cmake --build --preset release --target UninstallerSigned
    bundle="$build_dir/Uninstaller_artefacts/Release/Uninstaller.app"
    echo "run: opening $bundle"
    exec open "$bundle"
fi

scripts/setup.sh
export CMAKE_GENERATOR=Ninja

# The framework's own sources warn a lot in a Release build; the log keeps it.
log="$build_dir/build.log"
echo "run: configuring and building in $build_dir (log: $log)"
mkdir -p "$build_dir"
program=Uninstaller
if $with_tool; then
    program=narvo-uninstall
fi
if ! { cmake --preset release &&
    cmake --build --preset release --target "$program" standin_pkgutil standin_osascript standin_sudo; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run: the build failed; the whole log is $log" >&2
    exit 1
fi

root=$(pwd)
app="$root/$build_dir/Uninstaller_artefacts/Release/Uninstaller"
standins="$root/$build_dir/standins/bin"

if $with_tool; then
    exec tests/sandbox/sandbox.sh -- "$root/scripts/tool-in-sandbox.sh" "$root/$build_dir/narvo-uninstall" "$standins" "${tool_args[@]}" 1>&3 3>&-
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "run: there is no display (DISPLAY is not set): the demo runs by itself on a private Xvfb"
    exec scripts/with-display.sh scripts/drive-demo.sh "$app" "$standins" "$root/$build_dir/screenshots"
fi

exec tests/sandbox/sandbox.sh -- "$root/scripts/demo-in-sandbox.sh" "$app" "$standins"
