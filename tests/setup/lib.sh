# shellcheck shell=bash
# Shared by the setup tests: their verdicts, and the check that the machine's
# own apt state is left as it was. Sourced, never run.
#
#   apt_state_watch PATH...   note the state of these paths now; a quoted
#                             pattern is matched afresh at every look, so
#                             that a file that appears later counts too
#   pass TEXT / flunk WHAT TEXT
#   apt_state_unchanged TEXT  a verdict: the noted paths are as they were
#   finish NAME               exits 1 naming the count of failures, else 0

failures=0
pass() { echo "ok - $1"; }
flunk() {
    echo "FAIL - $1: $2" >&2
    failures=$((failures + 1))
}

apt_watched=()
apt_state() {
    # shellcheck disable=SC2068 # the patterns are meant to be expanded here
    find ${apt_watched[@]} -printf '%p %y %s %m %T@\n' 2>/dev/null | sort
}
apt_state_watch() {
    apt_watched=("$@")
    apt_before=$(apt_state)
}
apt_state_unchanged() {
    if [ "$(apt_state)" != "$apt_before" ]; then
        flunk "apt" "the machine's apt state changed: $(diff <(echo "$apt_before") <(apt_state) || true)"
    else
        pass "$1"
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$1: $failures failure(s)" >&2
        exit 1
    fi
    echo "$1: all passed"
}
