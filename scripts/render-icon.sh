#!/usr/bin/env bash
# Renders the application's icon, app/icon/Uninstaller.svg, to the 1024 x 1024
# PNG that the app bundle's icon is made from (juce_add_gui_app's ICON_BIG),
# app/icon/Uninstaller.png. Both are committed, so that building needs no SVG
# renderer; run this after editing the SVG, and commit the two together.
#
#   scripts/render-icon.sh            # writes app/icon/Uninstaller.png
#   scripts/render-icon.sh --check    # fails if the PNG is not the SVG's rendering
#
# rsvg-convert comes from Debian's librsvg2-bin (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

svg=app/icon/Uninstaller.svg
png=app/icon/Uninstaller.png
size=1024

need() {
    command -v "$1" >/dev/null 2>&1 || {
        echo "render-icon: $1 is missing; scripts/setup.sh installs it" >&2
        exit 1
    }
}
need rsvg-convert

render() {
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio --format png --output "$1" "$svg"
}

case "${1:-}" in
    "")
        render "$png.tmp"
        mv "$png.tmp" "$png"
        echo "render-icon: wrote $png (${size} x ${size})"
        ;;
    --check)
        need compare
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
        render "$work/rendered.png"
        # Another librsvg may smooth edges a little differently, so a few
        # pixels may differ slightly; an edit of the drawing changes far more.
        differing=$(compare -metric AE -fuzz 2% "$png" "$work/rendered.png" null: 2>&1 || true)
        if ! [[ $differing =~ ^[0-9]+$ ]] || [ "$differing" -gt 100 ]; then
            echo "render-icon: $png is not the rendering of $svg (pixels that differ: $differing);" >&2
            echo "render-icon: run scripts/render-icon.sh and commit both files" >&2
            exit 1
        fi
        echo "render-icon: $png is the rendering of $svg"
        ;;
    *)
        echo "usage: scripts/render-icon.sh [--check]" >&2
        exit 2
        ;;
esac
