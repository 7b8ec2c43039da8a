#!/usr/bin/env bash
# The macOS build's signing step (cmake/sign-bundle.sh), run against a
# stand-in for codesign (tests/bundle/codesign) on a made-up bundle: it signs
# the helpers before the bundle, each with the hardened runtime; signs again
# whenever the bundle changed after signing (a reconfigure's new Info.plist,
# a helper that appeared) or the signing settings changed, and only then; and
# a failed signing leaves nothing that passes for a signed bundle.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
sign="$here/../../cmake/sign-bundle.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export PATH="$here:$PATH"
export FAKE_CODESIGN_LOG="$work/calls.log"
[ "$(command -v codesign)" = "$here/codesign" ] || { echo "sign: FAIL: the codesign stand-in is not first on PATH" >&2; exit 1; }

fail() {
    echo "sign: FAIL: $*" >&2
    echo "---- codesign calls ----" >&2
    cat "$FAKE_CODESIGN_LOG" >&2 || true
    exit 1
}

app="$work/build/Uninstaller.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
echo '<plist version="1.0"><dict/></plist>' >"$app/Contents/Info.plist"
printf 'main executable\n' >"$app/Contents/MacOS/Uninstaller"
chmod +x "$app/Contents/MacOS/Uninstaller"
printf 'icon\n' >"$app/Contents/Resources/Icon.icns"
entitlements="$work/Uninstaller.entitlements"
echo '<plist version="1.0"><dict><key>com.apple.security.automation.apple-events</key><true/></dict></plist>' >"$entitlements"

identity=-
timestamp=--timestamp=none

# run_step NAME EXPECTED: runs the signing step as the build does and
# compares the codesign calls that changed something (not the checks) with
# EXPECTED, one line each, paths relative to the work folder.
run_step() {
    local name=$1 expected=$2 actual
    : >"$FAKE_CODESIGN_LOG"
    "$sign" --identity "$identity" --entitlements "$entitlements" --prefix com.draskell.narvo.uninstaller. \
        "$timestamp" --stamp "$work/build/Uninstaller.signing" "$app" >"$work/step.log" 2>&1 \
        || { cat "$work/step.log" >&2; fail "$name: the signing step failed"; }
    actual=$(grep ' --sign ' "$FAKE_CODESIGN_LOG" | sed "s|$work/||g" || true)
    [ "$actual" = "$expected" ] || fail "$name: codesign was asked to sign"$'\n'"${actual:-nothing}"$'\n'"and not"$'\n'"${expected:-nothing}"
    codesign --verify --strict "$app" 2>/dev/null || fail "$name: the bundle's seal does not hold afterwards"
}

bundle_call() {
    echo "codesign --force --options runtime $timestamp --entitlements Uninstaller.entitlements --sign $identity build/Uninstaller.app"
}
helper_call() {
    echo "codesign --force --options runtime $timestamp --prefix com.draskell.narvo.uninstaller. --sign $identity build/Uninstaller.app/Contents/Helpers/$1"
}

run_step "first build" "$(bundle_call)"
run_step "a build that changed nothing" ""

echo '<plist version="1.0"><dict><key>CFBundleVersion</key><string>1.0.1</string></dict></plist>' >"$app/Contents/Info.plist"
run_step "Info.plist rewritten by a reconfigure" "$(bundle_call)"

# Helpers appear: every executable in Contents/Helpers is signed, in name
# order, before the bundle; anything else there is only sealed.
mkdir -p "$app/Contents/Helpers"
printf 'helper\n' >"$app/Contents/Helpers/narvo-uninstall"
printf 'second helper\n' >"$app/Contents/Helpers/narvo check"
printf 'not a program\n' >"$app/Contents/Helpers/README.txt"
chmod +x "$app/Contents/Helpers/narvo-uninstall" "$app/Contents/Helpers/narvo check"
run_step "helpers added" "$(helper_call "narvo check")"$'\n'"$(helper_call narvo-uninstall)"$'\n'"$(bundle_call)"
[[ $(codesign --display --verbose=2 "$app/Contents/Helpers/narvo-uninstall" 2>&1) == *"flags="*"runtime"* ]] \
    || fail "the helper lacks the hardened runtime"
run_step "nothing changed, helpers present" ""

# A rebuilt helper copied in again carries no signature of ours.
printf 'helper, rebuilt\n' >"$app/Contents/Helpers/narvo-uninstall"
run_step "helper rebuilt" "$(helper_call "narvo check")"$'\n'"$(helper_call narvo-uninstall)"$'\n'"$(bundle_call)"

identity="Developer ID Application: draskell (A1B2C3D4E5)"
timestamp=--timestamp
run_step "identity given" "$(helper_call "narvo check")"$'\n'"$(helper_call narvo-uninstall)"$'\n'"$(bundle_call)"
[[ $(codesign --display --verbose=2 "$app" 2>&1) == *"Authority=$identity"* ]] || fail "the bundle is not signed by $identity"

echo '<plist version="1.0"><dict/></plist>' >"$entitlements"
run_step "entitlements changed" "$(helper_call "narvo check")"$'\n'"$(helper_call narvo-uninstall)"$'\n'"$(bundle_call)"

# A signing that fails fails the build, and the next build signs again.
echo '<plist version="1.0"><dict><key>CFBundleVersion</key><string>1.0.2</string></dict></plist>' >"$app/Contents/Info.plist"
if FAKE_CODESIGN_FAIL=1 "$sign" --identity "$identity" --entitlements "$entitlements" --prefix com.draskell.narvo.uninstaller. \
    "$timestamp" --stamp "$work/build/Uninstaller.signing" "$app" >"$work/step.log" 2>&1; then
    fail "the signing step succeeded although codesign failed"
fi
run_step "after a failed signing" "$(helper_call "narvo check")"$'\n'"$(helper_call narvo-uninstall)"$'\n'"$(bundle_call)"

# Xcode signs the bundle itself; the step signs only the helpers, and leaves
# one it signed before as it is.
: >"$FAKE_CODESIGN_LOG"
printf 'helper, rebuilt again\n' >"$app/Contents/Helpers/narvo-uninstall"
"$sign" --helpers-only --identity "$identity" --prefix com.draskell.narvo.uninstaller. "$timestamp" "$app" >"$work/step.log" 2>&1 \
    || { cat "$work/step.log" >&2; fail "helpers only: the signing step failed"; }
actual=$(grep ' --sign ' "$FAKE_CODESIGN_LOG" | sed "s|$work/||g" || true)
[ "$actual" = "$(helper_call narvo-uninstall)" ] || fail "helpers only: codesign was asked to sign"$'\n'"${actual:-nothing}"

echo "sign: ok"
