#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=build/release
echo "run: configuring and building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNINSTALLER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target Uninstaller

app="$build_dir/Uninstaller_artefacts/Release/Uninstaller"
if [ -z "${DISPLAY:-}" ]; then
    echo "run: there is no display (DISPLAY is not set)." >&2
    echo "run: to try it without one, start a virtual display and look at it with a screenshot:" >&2
    echo "       Xvfb :5 -noreset & DISPLAY=:5 $0 & sleep 5; DISPLAY=:5 import -window root shot.png" >&2
    exit 1
fi

echo "run: starting $app"
exec "$app"
