#!/usr/bin/env bash
# A real uninstall on a macOS CI runner, which is thrown away afterwards:
# narvo's five component packages, made here with pkgbuild as tiny stand-ins
# for the real ones (a bundle at each of the four plug-in paths, the shared
# folder), installed with installer, and a preset folder in the user's
# Documents; then narvo-uninstall removes them, and the script checks that
# nothing is left: no path, no receipt. Three rounds:
#
#   1. the tool as root with --presets-of "$USER" --json: exit 0, every part
#      removed, --check 0 before and 1 after;
#   2. the same with one bundle made immutable (chflags schg): exit 1, and
#      the JSON names that part as left;
#   3. with --package, narvo-uninstall.pkg installed with installer: exit 0,
#      everything removed, the report in /var/log/narvo-uninstall.log.
#
#   tests/macos/real-uninstall.sh --tool PATH [--package PKG]
#
# Run as the runner's own (non-root) user, with passwordless sudo. If macOS's
# privacy protection keeps root out of Documents, it says so and fails.
set -euo pipefail

tool="" package=""
while [ $# -gt 0 ]; do
    case "$1" in
        --tool) tool=$2 ;;
        --package) package=$2 ;;
        *) echo "usage: $0 --tool PATH [--package PKG]" >&2; exit 2 ;;
    esac
    shift 2
done
if [ -z "$tool" ] || [ "$(uname -s)" != Darwin ] || [ "$(id -u)" -eq 0 ]; then
    echo "usage: $0 --tool PATH [--package PKG], on macOS, as a user with passwordless sudo" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/real-uninstall.XXXXXX")

# The parts as payloads/PluginPayloads.cpp and payloads/FolderPayloads.cpp
# name them: the part's name in the report, its receipt, the folder it is
# installed into and the bundle or folder there.
parts=(
    "AAX|com.draskell.narvo.aax|/Library/Application Support/Avid/Audio/Plug-Ins|narvo.aaxplugin"
    "AU|com.draskell.narvo.au|/Library/Audio/Plug-Ins/Components|narvo.component"
    "VST2|com.draskell.narvo.vst|/Library/Audio/Plug-Ins/VST|narvo.vst"
    "VST3|com.draskell.narvo.vst3|/Library/Audio/Plug-Ins/VST3|narvo.vst3"
    "Common files|com.draskell.narvo.common|/Library/Application Support/draskell|narvo"
)
presets="$HOME/Documents/draskell/narvo"
immutable="/Library/Audio/Plug-Ins/VST3/narvo.vst3"

fail() {
    echo "::error::real uninstall: $*"
    exit 1
}

cleanup() {
    local part path
    sudo chflags -R noschg "$immutable" 2>/dev/null || true
    for part in "${parts[@]}"; do
        IFS='|' read -r _ id folder entry <<<"$part"
        path="$folder/$entry"
        if [ -e "$path" ] || [ -L "$path" ]; then
            sudo rm -rf "$path" || true
        fi
        sudo pkgutil --forget "$id" >/dev/null 2>&1 || true
    done
    rm -rf "$presets" "$work" || true
}
trap cleanup EXIT

# --- the packages ------------------------------------------------------------
# Each a component package of one bundle (Contents/Info.plist and a small
# executable) or, for the shared folder, one folder with a file. Bundles are
# made non-relocatable, so that installer puts them at the path given even if
# the system knows a bundle of the same identifier elsewhere.
make_packages() {
    local part name id folder entry root plist index
    for part in "${parts[@]}"; do
        IFS='|' read -r name id folder entry <<<"$part"
        root="$work/root-$id"
        mkdir -p "$root/$entry/Contents/MacOS"
        cat >"$root/$entry/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key><string>$id</string>
    <key>CFBundleName</key><string>narvo $name</string>
    <key>CFBundleExecutable</key><string>narvo</string>
    <key>CFBundleShortVersionString</key><string>1.0</string>
</dict>
</plist>
PLIST
        printf '#!/bin/sh\nexit 0\n' >"$root/$entry/Contents/MacOS/narvo"
        chmod 755 "$root/$entry/Contents/MacOS/narvo"

        plist="$work/components-$id.plist"
        pkgbuild --analyze --root "$root" "$plist" >/dev/null
        index=0
        while /usr/libexec/PlistBuddy -c "Print :$index" "$plist" >/dev/null 2>&1; do
            /usr/libexec/PlistBuddy -c "Set :$index:BundleIsRelocatable false" "$plist"
            index=$((index + 1))
        done
        pkgbuild --root "$root" --component-plist "$plist" --identifier "$id" --version 1.0 \
            --install-location "$folder" "$work/$id.pkg" >/dev/null
    done
}

install_product() {
    local part id folder entry
    for part in "${parts[@]}"; do
        IFS='|' read -r _ id folder entry <<<"$part"
        sudo installer -pkg "$work/$id.pkg" -target / >/dev/null
        [ -d "$folder/$entry" ] || fail "installer did not put $entry into $folder"
        pkgutil --pkg-info "$id" >/dev/null || fail "installer left no receipt $id"
    done

    if ! mkdir -p "$presets/Factory" 2>"$work/mkdir.txt" || ! echo preset >"$presets/Factory/one.preset" 2>>"$work/mkdir.txt"; then
        cat "$work/mkdir.txt"
        if grep -q "Operation not permitted" "$work/mkdir.txt"; then
            fail "macOS privacy protection (TCC) keeps this job's shell out of its own Documents folder, so no preset folder could be made; this run checks nothing of the presets and fails rather than pass without them"
        fi
        fail "cannot make the preset folder $presets"
    fi
}

# Nothing of the product is left: no path, no receipt. With an argument, the
# preset folder must be gone too.
assert_nothing_left() {
    local part id folder entry receipts
    for part in "${parts[@]}"; do
        IFS='|' read -r _ id folder entry <<<"$part"
        if [ -e "$folder/$entry" ] || [ -L "$folder/$entry" ]; then
            fail "$folder/$entry is still there"
        fi
    done
    receipts=$(pkgutil --pkgs)
    for part in "${parts[@]}"; do
        IFS='|' read -r _ id _ _ <<<"$part"
        if grep -qxF "$id" <<<"$receipts"; then
            fail "pkgutil --pkgs still lists $id"
        fi
    done
    if [ "${1:-}" = presets ] && { [ -e "$presets" ] || [ -L "$presets" ]; }; then
        fail "the preset folder $presets is still there"
    fi
}

# Fails plainly when the preset folder was left because macOS's privacy
# protection kept root out of Documents.
explain_privacy_denial() {
    if grep -q "Operation not permitted" "$@" 2>/dev/null && grep -q "Documents" "$@" 2>/dev/null; then
        fail "macOS privacy protection (TCC) stopped root in $HOME/Documents (\"Operation not permitted\"): the process that ran the tool has no access to users' Documents. A fleet's agent needs a privacy profile (PPPC) for it; this run does not pass without the presets"
    fi
}

# The JSON report of a run, as the tool writes it: parts[].name, found,
# left, removed, report; allRemoved, nothingFound, summary. With no part
# named, every part must have been found and removed; with one, that part
# must be left (its path among left.paths) and every other one removed.
check_json() {
    python3 - "$@" <<'PY'
import json, sys

path, left_part, left_path = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, encoding="utf-8") as f:
    result = json.load(f)

problems = []
parts = result["parts"]
names = [p["name"] for p in parts]
expected = ["AAX", "AU", "VST2", "VST3", "Common files"]
for name in expected:
    if name not in names:
        problems.append("no part named %r in %r" % (name, names))
if not any(n.startswith("User preset files") for n in names):
    problems.append("no preset part in %r" % names)

for p in parts:
    found = p["found"]["paths"] + p["found"]["receipts"]
    left = p["left"]["paths"] + p["left"]["receipts"]
    if not found:
        problems.append("%s: nothing found" % p["name"])
    if p["outcome"] != ("left" if p["name"] == left_part else "removed"):
        problems.append("%s: outcome %s" % (p["name"], p["outcome"]))
    if p["name"] == left_part:
        if p["removed"] or left_path not in p["left"]["paths"]:
            problems.append("%s: expected left with %s, got removed=%s left=%s" % (p["name"], left_path, p["removed"], left))
    elif not p["removed"] or left:
        problems.append("%s: expected removed, got removed=%s left=%s; report: %s" % (p["name"], p["removed"], left, p["report"]))

if result["nothingFound"]:
    problems.append("nothingFound is true")
if result["allRemoved"] != (left_part == ""):
    problems.append("allRemoved is %s" % result["allRemoved"])

for problem in problems:
    print("json: " + problem)
sys.exit(1 if problems else 0)
PY
}

run_check() {
    local want=$1 status=0
    "$tool" --check >"$work/check.txt" 2>&1 || status=$?
    cat "$work/check.txt"
    [ "$status" -eq "$want" ] || fail "--check exited $status, expected $want"
}

make_packages

# --- 1. a run that removes everything ---------------------------------------
echo "real uninstall: round 1, everything removed"
install_product
run_check 0
status=0
# shellcheck disable=SC2024 # the report is this user's file, not root's
sudo "$tool" --presets-of "$USER" --json >"$work/run.json" 2>"$work/run-stderr.txt" || status=$?
cat "$work/run.json" "$work/run-stderr.txt"
if [ "$status" -ne 0 ]; then
    explain_privacy_denial "$work/run.json" "$work/run-stderr.txt"
    fail "the run exited $status, expected 0"
fi
check_json "$work/run.json" "" "" || fail "the JSON report does not say that every part was removed"
assert_nothing_left presets
run_check 1

# --- 2. one bundle that cannot be removed -----------------------------------
echo "real uninstall: round 2, $immutable immutable"
install_product
sudo chflags schg "$immutable"
status=0
# shellcheck disable=SC2024 # the report is this user's file, not root's
sudo "$tool" --presets-of "$USER" --json >"$work/run.json" 2>"$work/run-stderr.txt" || status=$?
cat "$work/run.json" "$work/run-stderr.txt"
sudo chflags -R noschg "$immutable"
[ "$status" -eq 1 ] || fail "with $immutable immutable the run exited $status, expected 1"
check_json "$work/run.json" VST3 "$immutable" || fail "the JSON report does not name VST3 alone as left"

# What round 2 left, removed now that it can be.
status=0
# shellcheck disable=SC2024 # as above
sudo "$tool" --presets-of "$USER" >"$work/run.txt" 2>&1 || status=$?
cat "$work/run.txt"
[ "$status" -eq 0 ] || fail "the run after clearing the flag exited $status, expected 0"
assert_nothing_left presets

# --- 3. the package ---------------------------------------------------------
if [ -n "$package" ]; then
    echo "real uninstall: round 3, $package"
    install_product
    console=$(stat -f%Su /dev/console)
    echo "console user: $console"
    status=0
    sudo installer -pkg "$package" -target / || status=$?
    sudo cat /var/log/narvo-uninstall.log
    if [ "$status" -ne 0 ]; then
        explain_privacy_denial /var/log/narvo-uninstall.log
        fail "installer -pkg $package exited $status, expected 0"
    fi
    sudo tail -n 1 /var/log/narvo-uninstall.log | grep -qxF "=== exit status 0" \
        || fail "/var/log/narvo-uninstall.log does not end in the tool's exit status 0"
    if [ "$console" = "$USER" ]; then
        assert_nothing_left presets
    else
        # Someone else (or nobody) at the console: this user's presets are
        # not the package's to remove.
        assert_nothing_left
        [ -d "$presets" ] || fail "the package removed $USER's presets although $console is at the console"
    fi
fi

echo "real uninstall: passed"
