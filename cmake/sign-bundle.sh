#!/usr/bin/env bash
# Signs a macOS app bundle as notarisation requires: first every executable in
# Contents/Helpers, each with the hardened runtime, then the bundle itself
# with the hardened runtime and its entitlements, whose seal takes in the
# helpers' signatures; then verifies the result. The build runs it after
# every change to the bundle (cmake/Signing.cmake).
#
#   sign-bundle.sh --identity ID --entitlements FILE --prefix PREFIX
#                  --timestamp|--timestamp=none [--stamp FILE] BUNDLE
#   sign-bundle.sh --helpers-only --identity ID --prefix PREFIX
#                  --timestamp|--timestamp=none BUNDLE
#
# ID is a signing identity, or "-" for an ad-hoc signature. PREFIX goes
# before a helper's file name to make its identifier. With --stamp, a bundle
# whose signature is intact and was made with the same settings (recorded in
# FILE) is left as it is, so that a build that changed nothing signs nothing.
# --helpers-only signs just the helpers: Xcode signs the bundle itself.
#
# It runs under macOS's own bash 3.2 too: no empty arrays under set -u.
set -euo pipefail

usage() {
    echo "usage: sign-bundle.sh [--helpers-only] --identity ID [--entitlements FILE] --prefix PREFIX --timestamp|--timestamp=none [--stamp FILE] BUNDLE" >&2
    exit 2
}

helpers_only=0
identity=""
entitlements=""
prefix=""
timestamp=""
stamp=""
while [ $# -gt 1 ]; do
    case "$1" in
        --helpers-only) helpers_only=1; shift ;;
        --identity) identity=$2; shift 2 ;;
        --entitlements) entitlements=$2; shift 2 ;;
        --prefix) prefix=$2; shift 2 ;;
        --timestamp | --timestamp=none) timestamp=$1; shift ;;
        --stamp) stamp=$2; shift 2 ;;
        *) usage ;;
    esac
done
[ $# -eq 1 ] || usage
bundle=$1

if [ -z "$identity" ] || [ -z "$prefix" ] || [ -z "$timestamp" ]; then
    usage
fi
if [ ! -d "$bundle/Contents" ]; then
    echo "sign-bundle: $bundle is not a bundle" >&2
    exit 1
fi
if [ $helpers_only -eq 0 ] && [ ! -f "$entitlements" ]; then
    echo "sign-bundle: the entitlements file '$entitlements' does not exist" >&2
    exit 1
fi

# Everything the signature depends on besides the bundle's own contents; the
# seal covers those.
settings() {
    printf 'identity %s\nprefix %s\n%s\nentitlements:\n' "$identity" "$prefix" "$timestamp"
    cat "$entitlements"
}

if [ $helpers_only -eq 0 ] && [ -n "$stamp" ] && [ -f "$stamp" ] &&
    [ "$(settings)" = "$(cat "$stamp")" ] &&
    codesign --verify --strict "$bundle" >/dev/null 2>&1; then
    echo "sign-bundle: $bundle is signed and unchanged"
    exit 0
fi
if [ -n "$stamp" ]; then
    rm -f "$stamp"
fi

# Under Xcode this runs on every build, before Xcode signs the bundle; a
# helper signed here before is left alone, so that its signature, and with it
# the bundle's seal, stays the same. One that the build has just put there is
# unsigned, or carries only the linker's ad-hoc signature without the
# hardened runtime.
already_signed() {
    local info
    [ $helpers_only -eq 1 ] || return 1
    codesign --verify --strict "$1" >/dev/null 2>&1 || return 1
    info=$(codesign --display --verbose=2 "$1" 2>&1) || return 1
    case "$info" in
        *"flags="*"runtime"*) ;;
        *) return 1 ;;
    esac
    case "$identity:$info" in
        -:*"Signature=adhoc"*) return 0 ;;
        -:*) return 1 ;;
        *"Signature=adhoc"*) return 1 ;;
    esac
    return 0
}

for helper in "$bundle/Contents/Helpers"/*; do
    if [ -f "$helper" ] && [ -x "$helper" ] && ! already_signed "$helper"; then
        echo "sign-bundle: signing $helper"
        codesign --force --options runtime "$timestamp" --prefix "$prefix" --sign "$identity" "$helper"
    fi
done

[ $helpers_only -eq 0 ] || exit 0

echo "sign-bundle: signing $bundle"
codesign --force --options runtime "$timestamp" --entitlements "$entitlements" --sign "$identity" "$bundle"
codesign --verify --strict --verbose=2 "$bundle"

if [ -n "$stamp" ]; then
    settings >"$stamp"
fi
