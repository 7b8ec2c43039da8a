#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug and runs every test;
# then builds and runs the whole suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer (UNINSTALLER_SANITIZE) in a build of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=build/test
echo "test: configuring and building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUNINSTALLER_WERROR=ON >/dev/null
cmake --build "$build_dir"

echo "test: running the tests"
scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

sanitize_dir=build/sanitize
echo "test: configuring and building with the sanitizers in $sanitize_dir"
cmake -S . -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUNINSTALLER_WERROR=ON -DUNINSTALLER_SANITIZE=ON >/dev/null
cmake --build "$sanitize_dir"

# LeakSanitizer stops the process's threads with ptrace when it exits. Where
# the machine forbids ptrace (a seccomp filter, Yama at 3, a debugger attached)
# every process would end in LeakSanitizer's fatal error; leaks then go
# unchecked, and this says so, while the other checks still run.
export UBSAN_OPTIONS=print_stacktrace=1
probe=$(tests/sandbox/sandbox.sh -- "$PWD/$sanitize_dir/standins/bin/sudo" 2>&1 || true)
if grep -q "LeakSanitizer has encountered a fatal error" <<<"$probe"; then
    echo "test: WARNING: LeakSanitizer cannot run here (ptrace is not allowed); leak checking is off" >&2
    export ASAN_OPTIONS=detect_leaks=0
fi

echo "test: running the tests with the sanitizers"
scripts/with-display.sh ctest --test-dir "$sanitize_dir" --output-on-failure -j "$(nproc)"
