#!/usr/bin/env bash
# Checks the house style of every tracked source: C++ against .clang-format
# (clang-format, as Debian 12 has it), shell scripts with shellcheck, and the
# GitHub workflows (scripts/check-workflow.py: they parse, and every run block
# passes shellcheck). Prints what is off and exits 1 if anything is;
# `scripts/check-style.sh --fix` reformats the C++ in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in clang-format shellcheck python3; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "check-style: $tool is missing; scripts/setup.sh installs it" >&2
        exit 1
    }
done

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
mapfile -t scripts < <(git ls-files '*.sh' .ci/run)

if [ "${1:-}" = --fix ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi

status=0

unformatted=()
for file in "${sources[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-style: not formatted as .clang-format says (scripts/check-style.sh --fix formats them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    status=1
fi

if ! shellcheck -x -P SCRIPTDIR "${scripts[@]}"; then
    echo "check-style: shellcheck found the above" >&2
    status=1
fi

if ! python3 -c 'import yaml' 2>/dev/null; then
    echo "check-style: Python's yaml module is missing (Debian's python3-yaml); scripts/setup.sh installs it" >&2
    status=1
elif ! scripts/check-workflow.py; then
    status=1
fi

[ $status -ne 0 ] || echo "check-style: ${#sources[@]} C++ files and ${#scripts[@]} scripts are in the house style"
exit $status
