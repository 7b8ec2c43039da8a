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
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/release

if [ "$(uname -s)" = Darwin ]; then
    # macOS's own bash is 3.2: no empty arrays under set -u.
    generator="Unix Makefiles"
    if command -v ninja >/dev/null 2>&1; then
        generator=Ninja
    fi
    echo "run: configuring and building the app bundle in $build_dir"
    cmake -S . -B "$build_dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DUNINSTALLER_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build_dir" --target Uninstaller
    bundle="$build_dir/Uninstaller_artefacts/Release/Uninstaller.app"
    echo "run: opening $bundle"
    exec open "$bundle"
fi

if [ -z "${DISPLAY:-}" ]; then
    cat >&2 <<EOF
run: there is no display (DISPLAY is not set), so the window cannot be shown.
run: to try it on a virtual display, start Xvfb (scripts/setup.sh installs it) and run this there:

       Xvfb :5 -screen 0 1280x1024x24 -noreset &
       DISPLAY=:5 $0

     Then, from a second terminal, look at the display and click in it:

       DISPLAY=:5 import -window root shot.png     # a screenshot (ImageMagick)
       DISPLAY=:5 xdotool mousemove 500 600 click 1  # a click at x=500, y=600
EOF
    if command -v x11vnc >/dev/null 2>&1; then
        cat >&2 <<EOF
       x11vnc -display :5 -localhost -forever       # live, for a VNC viewer on localhost:5900
EOF
    else
        echo "     (with x11vnc installed, 'x11vnc -display :5 -localhost' shows it live to a VNC viewer)" >&2
    fi
    exit 1
fi

scripts/setup.sh

# The framework's own sources warn a lot in a Release build; the log keeps it.
log="$build_dir/build.log"
echo "run: configuring and building in $build_dir (log: $log)"
mkdir -p "$build_dir"
if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNINSTALLER_BUILD_TESTS=OFF &&
    cmake --build "$build_dir" --target Uninstaller standin_pkgutil standin_osascript standin_sudo; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run: the build failed; the whole log is $log" >&2
    exit 1
fi

root=$(pwd)
exec tests/sandbox/sandbox.sh -- "$root/scripts/demo-in-sandbox.sh" \
    "$root/$build_dir/Uninstaller_artefacts/Release/Uninstaller" "$root/$build_dir/standins/bin"
