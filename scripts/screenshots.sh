#!/usr/bin/env bash
# Takes README's screenshots from the Linux demo: runs scripts/run.sh with no
# display, so that the demo runs by itself on a private Xvfb
# (scripts/drive-demo.sh: "Delete them" chosen, the button pressed, the
# prompt answered OK), and copies the window's two states it writes to
# OUT_DIR/ready.png and OUT_DIR/finished.png. A bare Xvfb has no window
# manager, so the pictures show no title bar.
#
#   scripts/screenshots.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
    echo "usage: scripts/screenshots.sh OUT_DIR" >&2
    exit 2
fi

out=$(mkdir -p "$1" && cd "$1" && pwd)
env -u DISPLAY scripts/run.sh
for state in ready finished; do
    cp "build/release/screenshots/$state.png" "$out/$state.png"
    echo "screenshots: wrote $out/$state.png"
done
