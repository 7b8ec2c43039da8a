#!/usr/bin/env bash
# Where the uninstall run's work goes, in instructions (callgrind counts them
# and is repeatable): one cold click of the dialog, its own process only, with
# the functions that cost most; then one round of each side with every
# process it starts traced, summed per program. Uses bench/run.sh's build.
#
#   bench/profile-run.sh
#
# Instructions are user-space work only: what the kernel spends on starting
# each process (fork, exec, mapping, page faults) does not show here, and is
# what the process counts in bench/run.sh's table stand for. A program that
# execs another (sudo) is counted as the program it became.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=$root/build/bench
run_benchmark=$build_dir/bench/RunBenchmark
standins=$build_dir/standins/bin

if [ "${1:-}" != "--inside" ]; then
    for needed in valgrind callgrind_annotate; do
        command -v "$needed" >/dev/null || { echo "profile: $needed is missing; scripts/setup.sh installs it" >&2; exit 1; }
    done
    [ -x "$run_benchmark" ] || { echo "profile: run bench/run.sh first (no $run_benchmark)" >&2; exit 1; }
    [ -x "$standins/pkgutil" ] || { echo "profile: the stand-ins are not built ($standins/pkgutil does not exist)" >&2; exit 1; }

    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    env -u DISPLAY -u XAUTHORITY scripts/with-display.sh \
        env PATH="$standins:$PATH" STANDIN_PROMPT=accept \
        STANDIN_RECEIPTS_DIR=/tmp/bench-receipts STANDIN_LOG=/tmp/bench-standins.log \
        tests/sandbox/sandbox.sh --bind "$out" -- "$root/bench/profile-run.sh" --inside "$out"
    exit
fi

out=$2
script=$root/bench/shell-run.sh
callgrind=(valgrind --tool=callgrind --trace-children=yes --log-file="$out/valgrind.%p")

# The click alone: only the dialog's own process collects, from runUninstall
# in, on the run's thread, in the steps the message thread shows and in the
# report's preparation while the command runs. The steps reach the dialog
# through its listener base, whose "non-virtual thunk" the compiler makes a
# copy of the step's whole body: both names are listed, or the steps'
# instructions are not counted at all.
steps=()
for step in 'runCommandStarting*' 'runLogStarted()' 'runWrote*' 'runFinished*'; do
    steps+=(--toggle-collect="UninstallerDialog::$step" --toggle-collect="non-virtual thunk to UninstallerDialog::$step")
done
"${callgrind[@]}" --callgrind-out-file="$out/click.%p" --toggle-collect='UninstallerDialog::runUninstall()' \
    --toggle-collect='RunThread::run()' --toggle-collect='UninstallerDialog::ReportWarmUp::handleAsyncUpdate()' "${steps[@]}" \
    --trace-children-skip='/bin/*,/usr/*,*/standins/bin/*' \
    "$run_benchmark" "$script" 1 0 dialog >/dev/null 2>"$out/errors" || { cat "$out/errors" >&2; exit 1; }

for side in dialog shell; do
    "${callgrind[@]}" --callgrind-out-file="$out/$side.%p" \
        "$run_benchmark" "$script" 1 0 "$side" >/dev/null 2>"$out/errors" || { cat "$out/errors" >&2; exit 1; }
done

# Each output file: "cmd: PROGRAM ARGS..." and "summary: INSTRUCTIONS".
per_program() {
    for f in "$out/$1".[0-9]*; do
        awk '/^cmd:/ && !p { p = $2 } /^summary:/ { s = $2 } END { print p, s }' "$f"
    done
}

click=$(for f in "$out"/click.[0-9]*; do awk '/^summary:/ { print $2 }' "$f"; done | sort -n | tail -1)
click_file=$(grep -l "^summary: $click\$" "$out"/click.[0-9]* | head -1)

echo
echo "The cold click, in the dialog's own process: $click instructions; the costliest functions (inclusive):"
callgrind_annotate --inclusive=yes "$click_file" 2>/dev/null |
    awk '/file:function/ { on = 1; getline; next } on && NF' |
    grep -v -e 'libc-start\|below main\|ld-linux\|:main \[' -e 'RunBenchmark\.cpp\|runDialog\|clickOnce' |
    head -12 | cut -c1-150

echo
echo "One round of each side, every process traced (instructions per program):"
{
    per_program dialog | sed 's/^/dialog /'
    per_program shell | sed 's/^/shell /'
} | awk -v bench="$run_benchmark" '
    $2 == bench { next } # the benchmark itself: set-up, and the click shown above
    $2 == "/usr/bin/gsettings" { next } # asked by the framework at start-up, before the click
    { key = $2; n[$1, key]++; s[$1, key] += $3; keys[key] = 1 }
    END {
        printf "%-60s %8s %14s %8s %14s\n", "program", "dialog", "instructions", "shell", "instructions"
        for (k in keys)
            printf "%-60s %8d %14d %8d %14d\n", k, n["dialog", k], s["dialog", k], n["shell", k], s["shell", k]
    }'
