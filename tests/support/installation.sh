#!/usr/bin/env bash
# shellcheck shell=bash
# The product's six parts as the scripts see them on Linux, and a made-up
# installation of them: the one fixture that the end-to-end tests, the demo
# and the benchmark lay out. tests/support/Parts.cpp holds the same table for
# the C++ tests; a test keeps the two the same.
#
# Source it and call its functions, or run it:
#   installation.sh list                  name<TAB>path<TAB>receipt per part ("" for none)
#   installation.sh install [--without-presets] [--neighbours]
#
# narvo_install writes into /Library, /opt and HOME, so it refuses to run
# outside the test sandbox (tests/sandbox/sandbox.sh). Receipts go into the
# pkgutil stand-in's database, $STANDIN_RECEIPTS_DIR, which must exist.

NARVO_PART_NAMES=(AAX AU VST2 VST3 "Common files" "User preset files")
NARVO_RECEIPTS=(com.draskell.narvo.aax com.draskell.narvo.au com.draskell.narvo.vst com.draskell.narvo.vst3 com.draskell.narvo.common "")

# narvo_in_sandbox: true only inside the test sandbox (tests/sandbox/sandbox.sh),
# whose root is a fresh tmpfs, where writing into /Library, /opt and HOME
# touches nothing of the machine's.
narvo_in_sandbox()
{
    [ "${UNINSTALLER_SANDBOX:-}" = 1 ] && [ "$(stat -f -c %T /)" = tmpfs ]
}

# narvo_part_path INDEX: the part's path, the preset folder in the current HOME.
narvo_part_path()
{
    case $1 in
        0) echo "/Library/Application Support/Avid/Audio/Plug-Ins/narvo.aaxplugin" ;;
        1) echo "/Library/Audio/Plug-Ins/Components/narvo.component" ;;
        2) echo "/Library/Audio/Plug-Ins/VST/narvo.vst" ;;
        3) echo "/Library/Audio/Plug-Ins/VST3/narvo.vst3" ;;
        4) echo "/opt/Application Support/draskell/narvo" ;;
        5) echo "$HOME/Documents/draskell/narvo" ;;
        *) return 1 ;;
    esac
}

# What must survive every run: a VST3 bundle in the user's own Library,
# another product's bundle beside narvo's, and another product's receipt.
NARVO_NEIGHBOUR_RECEIPTS=(com.draskell.other.vst3)
narvo_neighbour_paths()
{
    echo "$HOME/Library/Audio/Plug-Ins/VST3/narvo.vst3"
    echo "/Library/Audio/Plug-Ins/VST3/other.vst3"
}

narvo_list()
{
    local i
    for i in "${!NARVO_PART_NAMES[@]}"; do
        printf '%s\t%s\t%s\n' "${NARVO_PART_NAMES[$i]}" "$(narvo_part_path "$i")" "${NARVO_RECEIPTS[$i]}"
    done
}

# narvo_bundle PATH: a bundle folder with an Info.plist and a binary inside.
narvo_bundle()
{
    mkdir -p "$1/Contents/MacOS"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict/></plist>\n' >"$1/Contents/Info.plist"
    printf 'not really a plug-in\n' >"$1/Contents/MacOS/$(basename "${1%.*}")"
}

# narvo_install [--without-presets] [--neighbours]: the four bundles, the
# shared folder with files in it, the preset folder with two presets, the
# five receipts and, with --neighbours, the neighbours.
narvo_install()
{
    local with_presets=1 neighbours=0 i path
    while [ $# -gt 0 ]; do
        case $1 in
            --without-presets) with_presets=0 ;;
            --neighbours) neighbours=1 ;;
            *)
                echo "installation: unknown option $1" >&2
                return 2
                ;;
        esac
        shift
    done

    if ! narvo_in_sandbox; then
        echo "installation: refusing to write into /Library, /opt and HOME outside the test sandbox" >&2
        return 1
    fi
    if [ ! -d "${STANDIN_RECEIPTS_DIR:-}" ]; then
        echo "installation: STANDIN_RECEIPTS_DIR does not name a folder (${STANDIN_RECEIPTS_DIR:-unset})" >&2
        return 1
    fi

    for i in 0 1 2 3; do
        narvo_bundle "$(narvo_part_path "$i")"
    done

    path=$(narvo_part_path 4)
    mkdir -p "$path/Impulses"
    printf 'shared file\n' >"$path/Impulses/Hall.wav"
    printf 'shared file\n' >"$path/Licence.txt"

    if [ $with_presets -eq 1 ]; then
        path=$(narvo_part_path 5)
        mkdir -p "$path"
        printf 'preset\n' >"$path/Warm room.preset"
        printf 'preset\n' >"$path/Bright plate.preset"
    fi

    for i in 0 1 2 3 4; do
        printf 'receipt\n' >"$STANDIN_RECEIPTS_DIR/${NARVO_RECEIPTS[$i]}"
    done

    if [ $neighbours -eq 1 ]; then
        while IFS= read -r path; do
            narvo_bundle "$path"
        done < <(narvo_neighbour_paths)
        for i in "${NARVO_NEIGHBOUR_RECEIPTS[@]}"; do
            printf 'receipt\n' >"$STANDIN_RECEIPTS_DIR/$i"
        done
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case ${1:-} in
        list) narvo_list ;;
        install) shift; narvo_install "$@" ;;
        *) echo "usage: installation.sh list | install [--without-presets] [--neighbours]" >&2; exit 2 ;;
    esac
fi
