#!/usr/bin/env bash
# The tools' contract (tools-contract.sh) against the Linux stand-ins, as
# ctest runs it inside tests/sandbox/sandbox.sh: the stand-ins first on PATH,
# a private receipt database holding the probe's receipt and two neighbours
# whose identifiers hold the probe's (so that the anchors count), and a caller who is not root in
# the stand-ins' sense (no STANDIN_PRIVILEGED) but may use sudo without a
# password (STANDIN_SUDO=nopasswd), as a CI runner's user on macOS.
#
# Further arguments go to tools-contract.sh after these (--record FILE, or
# another tool in place of a stand-in).
#
# Environment: STANDINS_DIR, the folder of the built stand-ins.
set -euo pipefail

if [ "${UNINSTALLER_SANDBOX:-}" != 1 ]; then
    echo "against-standins: run this inside tests/sandbox/sandbox.sh" >&2
    exit 1
fi

standins=${STANDINS_DIR:?STANDINS_DIR must name the folder of the built stand-ins}
probe=com.draskell.contract.probe

receipts=$(mktemp -d /tmp/receipts.XXXXXX)
: >"$receipts/$probe"
: >"$receipts/${probe}3"
: >"$receipts/org.$probe"

unset STANDIN_PRIVILEGED STANDIN_PROMPT STANDIN_SH STANDIN_LOG
export STANDIN_RECEIPTS_DIR="$receipts" STANDIN_SUDO=nopasswd PATH="$standins:$PATH"

exec "$(dirname "$0")/tools-contract.sh" \
    --pkgutil "$standins/pkgutil" --osascript "$standins/osascript" --sudo "$standins/sudo" \
    --receipt "$probe" "$@"
