#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=build/test
echo "test: configuring and building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUNINSTALLER_WERROR=ON >/dev/null
cmake --build "$build_dir"

echo "test: running the tests"
scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
