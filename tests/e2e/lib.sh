# shellcheck shell=bash
# Common pieces of the end-to-end tests: they start the real Uninstaller on
# an X display, drive it as a user and a window manager would, and look at it
# from outside the process. Source this file from a test script that runs
# with `set -euo pipefail` inside tests/sandbox/sandbox.sh.
#
# Environment (set by the test's registration in CMakeLists.txt):
#   UNINSTALLER_APP  the application binary
#   XTOOL            the X helper (tests/tools/xtool.cpp)
#   E2E_OUT          optional: folder for logs and screenshots worth keeping
#
# Results come back in globals, not through $(...): a process started in a
# command substitution would belong to a subshell, and only the shell that
# started it can collect its exit status.
#   APP_PID     set by app_start
#   APP_WINDOW  set by app_wait_window
#   APP_STATUS  set by app_wait_exit
#
# A test, in short (register it in CMakeLists.txt's list of e2e tests):
#   source "$(dirname "$0")/lib.sh"
#   e2e_init                             # checks, work folder, atoms, cleanup
#   app_start main                       # APP_PID; output in $E2E_WORK/main.log
#   app_wait_window "$APP_PID"           # APP_WINDOW, drawn, the only one
#   click_button "$APP_WINDOW"           # the dialog's button, either state
#   wait_for_finished_state "$APP_WINDOW"
#   read_log_text "$APP_WINDOW" >"$E2E_WORK/log.txt"
#   screenshot "$APP_WINDOW" "$E2E_OUT/finished.png"
#   click_button "$APP_WINDOW"           # "close"
#   expect_exit "$APP_PID" 0
# Anything the application should see in its environment (PATH, STANDIN_*)
# is exported before app_start.

E2E_NAME=$(basename "$0" .sh)
E2E_PIDS=()
E2E_LOGS=()

e2e_log()
{
    echo "$E2E_NAME: $*" >&2
}

fail()
{
    echo "$E2E_NAME: FAIL: $*" >&2
    e2e_keep_evidence
    exit 1
}

# Seconds since the epoch, with fractions, for timings in messages.
e2e_now()
{
    date +%s.%N
}

e2e_elapsed()
{
    awk -v a="$1" -v b="$(e2e_now)" 'BEGIN { printf "%.2f", b - a }'
}

# Checks what every test needs, makes a work folder, arranges for every
# process it starts to be ended, and interns the atoms a window manager would
# have: JUCE asks for WM_PROTOCOLS and WM_DELETE_WINDOW only "if they exist"
# when it starts, and on a bare display without -noreset they would vanish
# again with the last client.
e2e_init()
{
    if [ -z "${DISPLAY:-}" ]; then
        echo "$E2E_NAME: FAIL: DISPLAY is not set; this test needs an X display (scripts/test.sh and scripts/with-display.sh provide one)" >&2
        exit 1
    fi

    if [ -z "${UNINSTALLER_SANDBOX:-}" ]; then
        echo "$E2E_NAME: FAIL: not inside tests/sandbox/sandbox.sh; run it through ctest" >&2
        exit 1
    fi

    local tool
    for tool in xdotool xclip import convert compare; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "$E2E_NAME: FAIL: $tool is missing; scripts/setup.sh installs it" >&2
            exit 1
        }
    done

    [ -x "${UNINSTALLER_APP:-}" ] || {
        echo "$E2E_NAME: FAIL: UNINSTALLER_APP does not name the built application (${UNINSTALLER_APP:-unset})" >&2
        exit 1
    }
    [ -x "${XTOOL:-}" ] || {
        echo "$E2E_NAME: FAIL: XTOOL does not name the built X helper (${XTOOL:-unset})" >&2
        exit 1
    }

    E2E_WORK=$(mktemp -d /tmp/e2e.XXXXXX)
    if [ -n "${E2E_OUT:-}" ]; then
        rm -rf "$E2E_OUT"
        mkdir -p "$E2E_OUT"
    fi

    trap e2e_cleanup EXIT

    "$XTOOL" intern || fail "cannot intern the window manager's atoms"
}

e2e_cleanup()
{
    local pid
    for pid in "${E2E_PIDS[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}

# On a failure: the application's output on stderr, and a screenshot of every
# window still open next to the logs in E2E_OUT.
e2e_keep_evidence()
{
    local log pid window
    for log in "${E2E_LOGS[@]}"; do
        echo "---- $(basename "$log") ----" >&2
        tail -n 40 "$log" >&2 || true
        if [ -n "${E2E_OUT:-}" ]; then
            cp "$log" "$E2E_OUT/" 2>/dev/null || true
        fi
    done

    [ -n "${E2E_OUT:-}" ] || return 0
    for pid in "${E2E_PIDS[@]}"; do
        for window in $(app_windows "$pid" 2>/dev/null | awk '$2 == "viewable" { print $1 }'); do
            import -window "$window" "$E2E_OUT/failure-$pid-$window.png" 2>/dev/null || true
        done
    done
    echo "$E2E_NAME: logs and screenshots are in $E2E_OUT" >&2
}

# Polls CMD every 0.1 s until it succeeds, for at most SECONDS; on timeout the
# test fails with WHAT ("the window to appear").
wait_until()
{
    local seconds=$1 what=$2
    shift 2
    local deadline
    deadline=$(awk -v n="$(e2e_now)" -v s="$seconds" 'BEGIN { printf "%.3f", n + s }')

    until "$@"; do
        if awk -v n="$(e2e_now)" -v d="$deadline" 'BEGIN { exit !(n > d) }'; then
            fail "timed out after ${seconds}s waiting for $what"
        fi
        sleep 0.1
        e2e_wake "${APP_WINDOW:-}"
    done
}

expect_eq()
{
    local what=$1 expected=$2 actual=$3
    [ "$actual" = "$expected" ] || fail "$what: expected '$expected', got '$actual'"
}

# Does the space-separated list contain the word?
has_word()
{
    case " $1 " in
        *" $2 "*) return 0 ;;
        *) return 1 ;;
    esac
}

# ---------------------------------------------------------------------------
# The application process.

# app_start NAME [ARGS...]: starts the application in the background, its
# output in $E2E_WORK/NAME.log. Sets APP_PID.
app_start()
{
    local name=$1
    shift
    local log="$E2E_WORK/$name.log"
    "$UNINSTALLER_APP" "$@" >"$log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=("$APP_PID")
    E2E_LOGS+=("$log")
}

# app_start_own_group NAME [ARGS...]: as app_start, with the application in
# a process group of its own, as a shell with job control starts it: its
# group id is APP_PID, and `kill -INT -- -$APP_PID` is a terminal's Ctrl-C.
# (setsid forks only when its caller leads a group, which a background job
# of this shell never does, so APP_PID is the application's own.)
app_start_own_group()
{
    local name=$1
    shift
    local log="$E2E_WORK/$name.log"
    setsid "$UNINSTALLER_APP" "$@" >"$log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=("$APP_PID")
    E2E_LOGS+=("$log")
}

app_is_running()
{
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != "Z" ]
}

app_has_ended()
{
    ! app_is_running "$1"
}

# Before a process that hangs is killed: its windows as they are and, where
# gdb is installed, where each of its threads is, in E2E_OUT.
e2e_keep_hang_evidence()
{
    local pid=$1 window
    [ -n "${E2E_OUT:-}" ] || return 0
    for window in $(app_windows "$pid" 2>/dev/null | awk '$2 == "viewable" { print $1 }'); do
        screenshot "$window" "$E2E_OUT/hang-$pid-$window.png" || true
    done
    if command -v gdb >/dev/null 2>&1; then
        # A sanitizer build's symbols can keep gdb busy for minutes.
        timeout 30 gdb -q -batch -p "$pid" -ex 'thread apply all bt 30' >"$E2E_OUT/hang-$pid-threads.txt" 2>&1 || true
    fi
}

# app_wait_exit PID [SECONDS]: waits for the process to end and sets
# APP_STATUS to its exit status; fails (and kills it) if it does not end in time.
app_wait_exit()
{
    local pid=$1 seconds=${2:-10}
    local deadline=$((SECONDS + seconds + 1))

    while app_is_running "$pid"; do
        if [ $SECONDS -ge $deadline ]; then
            e2e_keep_hang_evidence "$pid"
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            fail "process $pid did not end within ${seconds}s"
        fi
        sleep 0.05
        e2e_wake "${APP_WINDOW:-}"
    done

    APP_STATUS=0
    wait "$pid" || APP_STATUS=$?
}

# ---------------------------------------------------------------------------
# Windows.

# app_windows PID: the process's top-level windows, one a line:
#   ID viewable|unmapped X Y WIDTH HEIGHT [override-redirect]
app_windows()
{
    "$XTOOL" windows "$1"
}

app_viewable_windows()
{
    app_windows "$1" | awk '$2 == "viewable" && $7 != "override-redirect"'
}

# win_info WINDOW KEY: one value from `xtool info` (x, y, width, height,
# wm_name, net_wm_name, motif_functions, allowed_actions, protocols, ...);
# prints nothing and returns 1 if the window has no such property.
win_info()
{
    local line
    line=$("$XTOOL" info "$1" | grep -m1 "^$2=") || return 1
    printf '%s\n' "${line#*=}"
}

# app_wait_window PID [SECONDS]: waits until the process shows a window and has
# drawn it, checks that it shows only one, and sets APP_WINDOW.
app_wait_window()
{
    local pid=$1 seconds=${2:-20}

    wait_until "$seconds" "a window of process $pid" e2e_has_window "$pid"

    local windows count
    windows=$(app_viewable_windows "$pid")
    count=$(printf '%s\n' "$windows" | grep -c .)
    [ "$count" -eq 1 ] || fail "process $pid shows $count top-level windows, not one:"$'\n'"$windows"

    APP_WINDOW=$(printf '%s\n' "$windows" | awk '{ print $1 }')
    wait_for_paint "$APP_WINDOW"
}

e2e_has_window()
{
    app_is_running "$1" || fail "process $1 ended before it showed a window"
    [ -n "$(app_viewable_windows "$1")" ]
}

# wait_for_paint WINDOW: until two screenshots in a row are the same and show
# more than one colour, so that the window has been drawn and has settled.
wait_for_paint()
{
    local window=$1
    E2E_LAST_SHOT_SUM=""
    wait_until 10 "window $window to be drawn" e2e_window_settled "$window"
}

e2e_window_settled()
{
    local shot="$E2E_WORK/settle.png" sum colours
    screenshot "$1" "$shot" || return 1
    colours=$(region_colours "$shot" 0 0 "$(win_info "$1" width)" "$(win_info "$1" height)")
    sum=$(convert "$shot" rgb:- | md5sum)
    [ "$colours" -gt 1 ] && [ "$sum" = "$E2E_LAST_SHOT_SUM" ] && return 0
    E2E_LAST_SHOT_SUM=$sum
    return 1
}

# ---------------------------------------------------------------------------
# Input, as a user gives it (XTEST events through xdotool, so they reach the
# window the way real ones do).

# e2e_pointer_arrives_in WINDOW X Y: brings the pointer to (X, Y) in the
# window's client area, ready for a press.
# JUCE at times takes the button state from the server while it handles
# pointer events; a press that the server already has by then counts as held,
# not as a new press, and there is no click. So the pointer arrives with a real
# motion (from one pixel beside the target) and rests until the application
# has caught up; the callers then press and release with a pause between.
# Not `mousemove --sync`: it waits for a motion event, which never comes when
# the pointer is already there.
e2e_pointer_arrives_in()
{
    local window=$1 x=$2 y=$3
    x=$(($(win_info "$window" x) + x))
    y=$(($(win_info "$window" y) + y))

    xdotool mousemove $((x - 1)) "$y"
    wait_until 5 "the pointer at $((x - 1)),$y" e2e_pointer_at $((x - 1)) "$y"
    xdotool mousemove "$x" "$y"
    wait_until 5 "the pointer at $x,$y" e2e_pointer_at "$x" "$y"
    sleep 0.2
}

# click_at WINDOW X Y: a left click at (X, Y) in the window's client area,
# which is the content component's coordinate system.
click_at()
{
    e2e_pointer_arrives_in "$1" "$2" "$3"
    xdotool mousedown 1
    sleep 0.1
    xdotool mouseup 1
    e2e_pointer_moves_on
}

# After a release the pointer moves on by a pixel, as a hand's does. JUCE's
# X11 loop reads events only when the connection has data: a release that
# Xlib took off the connection during some other call (a repaint's XSync, a
# pointer query) waits in Xlib's queue until the next event arrives, and
# with the pointer at rest that may be never.
e2e_pointer_moves_on()
{
    sleep 0.05
    xdotool mousemove_relative 1 0
}

e2e_pointer_at()
{
    local location
    location=$(xdotool getmouselocation --shell 2>/dev/null) || return 1
    [ "$(sed -n 's/^X=//p' <<<"$location") $(sed -n 's/^Y=//p' <<<"$location")" = "$1 $2" ]
}

# press_keys KEY...: key presses for the focused window, in xdotool's names
# (ctrl+a, Escape, Down, Return).
press_keys()
{
    xdotool key --delay 30 "$@"
    e2e_keys_move_on
}

# As with the pointer (e2e_pointer_moves_on), a key event that Xlib has
# already taken off the connection waits in its queue until the next event
# arrives, and with nobody typing that may be never (seen as a lost Return
# on "close"). A property of our own set on the focused window sends one, a
# PropertyNotify that JUCE takes for nothing. Not a key: one that changes
# the modifiers would reach a queued key as the modifiers JUCE reads then
# (a Tab taken for Shift+Tab).
e2e_keys_move_on()
{
    local focused
    sleep 0.05
    focused=${APP_WINDOW:-$(xdotool getwindowfocus 2>/dev/null)} || return 0
    e2e_wake "$focused"
}

# e2e_wake WINDOW: sends the window's client an event it takes for nothing,
# a PropertyNotify, so that whatever Xlib already holds in its queue for it
# is handled. The waits below do this while they wait: a click or a key that
# got stuck there would otherwise stay unhandled, and the wait time out.
e2e_wake()
{
    [ -n "${1:-}" ] || return 0
    xprop -id "$1" -f _UNINSTALLER_E2E_NUDGE 8s -set _UNINSTALLER_E2E_NUDGE 1 >/dev/null 2>&1 || true
}

# read_log_text WINDOW [X Y]: prints the log's text as the clipboard carries
# it (line ends as LF): clicks into the log (at X, Y; by default its middle),
# selects all, copies, and reads the clipboard. The clipboard is emptied first,
# so what comes back was copied now. Leaves the text selected and the log
# focused. Redirect it to a file to keep trailing line ends:
#   read_log_text "$APP_WINDOW" >"$E2E_WORK/log.txt"
read_log_text()
{
    local window=$1 x=${2:-350} y=${3:-240}
    local out="$E2E_WORK/clipboard.txt"

    "$XTOOL" clear-clipboard || fail "cannot empty the clipboard"
    click_at "$window" "$x" "$y"
    press_keys ctrl+a ctrl+c
    wait_until 10 "the log's text on the clipboard" e2e_read_clipboard "$out"
    cat "$out"
}

e2e_read_clipboard()
{
    # xclip waits for the owner's answer without a limit; one whose request
    # got stuck in Xlib's queue is asked again, after the wait's wake-up.
    timeout 2 xclip -o -selection clipboard >"$1" 2>/dev/null
}

# ---------------------------------------------------------------------------
# Pictures.

# screenshot WINDOW FILE: the window's client area, as a PNG (or whatever
# FILE's extension names). import does not return when the window has gone.
screenshot()
{
    timeout 10 import -window "$1" "$2" 2>/dev/null
}

# region_colours FILE X Y WIDTH HEIGHT: how many distinct colours the
# rectangle holds; 1 means it is plain background.
region_colours()
{
    convert "$1" -crop "$4x$5+$2+$3" +repage -format %k info:
}

# ---------------------------------------------------------------------------
# Ending the application.

# app_close WINDOW: the window manager's close message (WM_DELETE_WINDOW), as
# when the user presses the title bar's close button.
app_close()
{
    "$XTOOL" close "$1" || fail "cannot send WM_DELETE_WINDOW to window $1"
}

# expect_exit PID STATUS [SECONDS]: the process ends within SECONDS (15 by
# default) with exit status STATUS. The limit only tells a hang from a quit:
# a sanitizer build on a loaded machine has been seen to need over 5 s to
# leave, and the time it took is logged.
expect_exit()
{
    local pid=$1 expected=$2 seconds=${3:-15} started
    started=$(e2e_now)
    app_wait_exit "$pid" "$seconds"
    e2e_log "process $pid ended after $(e2e_elapsed "$started")s with status $APP_STATUS"
    expect_eq "exit status of process $pid" "$expected" "$APP_STATUS"
}

# ---------------------------------------------------------------------------
# The dialog.

# A point inside the dialog's button in both of its states: the button sits in
# the bottom-right corner, 10 in from the edges and 24 high, and its width
# follows its text, so 5 in from its right end it is always under the pointer.
BUTTON_X=685
BUTTON_Y=578

click_button()
{
    click_at "$1" "$BUTTON_X" "$BUTTON_Y"
}

# wait_for_finished_state WINDOW [SECONDS]: until the dialog shows its finished
# state, seen from outside by the button having shrunk to "close": the middle
# of the button row, covered by the long "Uninstall narvo ..." button before,
# is then plain background.
wait_for_finished_state()
{
    wait_until "${2:-10}" "the finished state (the button reading \"close\")" e2e_button_row_plain "$1"
}

e2e_button_row_plain()
{
    local shot="$E2E_WORK/state.png"
    screenshot "$1" "$shot" || return 1
    [ "$(region_colours "$shot" 480 566 120 24)" -eq 1 ]
}

# ---------------------------------------------------------------------------
# A simulated installation, the stand-ins and their call log.

# The parts and the installation: the fixture every test lays out.
# shellcheck source=../support/installation.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/installation.sh"

# use_standins NAME: the stand-ins first on PATH, their receipt database in
# $STANDIN_RECEIPTS_DIR and their calls in $STANDIN_LOG, all fresh for NAME.
# The prompt policy (STANDIN_PROMPT) is the test's to set.
use_standins()
{
    [ -x "${STANDINS_DIR:-}/pkgutil" ] || fail "the stand-ins are missing (STANDINS_DIR=${STANDINS_DIR:-unset})"
    case ":$PATH:" in
        *":$STANDINS_DIR:"*) ;;
        *) export PATH="$STANDINS_DIR:$PATH" ;;
    esac
    export STANDIN_RECEIPTS_DIR="$E2E_WORK/$1.receipts"
    export STANDIN_LOG="$E2E_WORK/$1.calls"
    rm -rf "$STANDIN_RECEIPTS_DIR"
    mkdir -p "$STANDIN_RECEIPTS_DIR"
    : >"$STANDIN_LOG"
}

# install_product: the four bundles, the shared folder and the five receipts.
install_product()
{
    narvo_install --without-presets || fail "cannot lay out the installation"
}

# expect_product_removed: none of what install_product made is left.
expect_product_removed()
{
    local i target
    for i in 0 1 2 3 4; do
        target=$(narvo_part_path "$i")
        [ ! -e "$target" ] || fail "still there after the uninstall: $target"
        [ ! -e "$STANDIN_RECEIPTS_DIR/${NARVO_RECEIPTS[$i]}" ] || fail "receipt still known: ${NARVO_RECEIPTS[$i]}"
    done
}

# expected_report NAME...: the log after every named part was removed, as
# the clipboard carries it (line ends as LF).
expected_report()
{
    local name
    for name in "$@"; do
        printf '%s\n%s\n\nComponent uninstalled succesfully\n\n\n' "$name" "$(printf '%*s' ${#name} '' | tr ' ' -)"
    done
    printf '###########################################\n\nHoorraah! All components were uninstalled succesfully!\n\n\n'
}

# The log after removing all that install_product made (presets left
# alone, so not mentioned).
expected_product_report()
{
    expected_report "${NARVO_PART_NAMES[@]:0:5}"
}

# choose_delete_them WINDOW: "Delete them" in the preset choice, as a user
# picks it with the keyboard: open the box, close its menu, step to the
# second item.
choose_delete_them()
{
    click_at "$1" 350 534
    press_keys Escape Down
    sleep 0.3
}

# calls_of TOOL: how many calls of TOOL the stand-ins' log holds.
calls_of()
{
    grep -c "^$1"$'\t' "$STANDIN_LOG" || true
}

# wait_for_prompt: until osascript has been started, which asks the prompt
# policy at once.
wait_for_prompt()
{
    wait_until 20 "the administrator prompt (an osascript call in $STANDIN_LOG)" e2e_prompt_asked
}

e2e_prompt_asked()
{
    [ "$(calls_of osascript)" -ge 1 ]
}

# expect_log_text WINDOW EXPECTED_FILE: the log holds exactly this text.
expect_log_text()
{
    read_log_text "$1" >"$E2E_WORK/log.txt"
    if ! cmp -s "$2" "$E2E_WORK/log.txt"; then
        diff -u "$2" "$E2E_WORK/log.txt" >&2 || true
        fail "the log does not hold the expected text ($2)"
    fi
}

# double_click_at WINDOW X Y GAP: two clicks at one place, the second pressed
# GAP seconds after the first is released; the pointer arrives as click_at
# brings it.
double_click_at()
{
    local gap=$4
    e2e_pointer_arrives_in "$1" "$2" "$3"
    xdotool mousedown 1
    sleep 0.05
    xdotool mouseup 1
    sleep "$gap"
    xdotool mousedown 1
    sleep 0.05
    xdotool mouseup 1
    e2e_pointer_moves_on
}

# region_same FILE_A FILE_B X Y WIDTH HEIGHT: the rectangle is the same in
# both pictures, each pixel within 5%: a glyph that the rectangle's border
# cuts is drawn again with its anti-aliased edge a level or two apart.
region_same()
{
    local geometry="$5x$6+$3+$4" difference
    convert "$1" -crop "$geometry" +repage "$E2E_WORK/region-a.png" || return 1
    convert "$2" -crop "$geometry" +repage "$E2E_WORK/region-b.png" || return 1
    difference=$(compare -metric AE -fuzz 5% "$E2E_WORK/region-a.png" "$E2E_WORK/region-b.png" null: 2>&1) || true
    [ "$difference" = 0 ]
}

# ---------------------------------------------------------------------------
# The keyboard alone.

# pointer_away WINDOW: the pointer off the window, below and to the right of
# it, so that nothing in it is drawn hovered and no key goes to it because
# the pointer is there (with no window manager and no window holding the
# focus, X sends keys to the window under the pointer).
pointer_away()
{
    local x y
    x=$(($(win_info "$1" x) + $(win_info "$1" width) + 20))
    y=$(($(win_info "$1" y) + $(win_info "$1" height) + 20))
    xdotool mousemove "$x" "$y"
    wait_until 5 "the pointer at $x,$y" e2e_pointer_at "$x" "$y"
}

# wait_for_keyboard_focus WINDOW: until the window holds the X keyboard
# focus, as the application takes it when its window is shown.
wait_for_keyboard_focus()
{
    wait_until 10 "window $1 to hold the keyboard focus" e2e_has_keyboard_focus "$1"
}

# app_start_for_keys NAME [ARGS...]: app_start, then until its window is
# shown and holds the keyboard focus, with the pointer off it, ready for
# keys alone. Sets APP_PID and APP_WINDOW.
app_start_for_keys()
{
    app_start "$@"
    app_wait_window "$APP_PID"
    pointer_away "$APP_WINDOW"
    wait_for_keyboard_focus "$APP_WINDOW"
}

e2e_has_keyboard_focus()
{
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$((focused))" = "$(($1))" ] # xdotool prints it in decimal, xtool in hex
}

# read_log_text_by_keys: prints the log's text as the clipboard carries it,
# like read_log_text but with the log already focused and no click: selects
# all, copies, and reads the clipboard.
read_log_text_by_keys()
{
    local out="$E2E_WORK/clipboard.txt"
    "$XTOOL" clear-clipboard || fail "cannot empty the clipboard"
    press_keys ctrl+a ctrl+c
    wait_until 10 "the log's text on the clipboard" e2e_read_clipboard "$out"
    cat "$out"
}

# accent_pixels FILE X Y WIDTH HEIGHT: how many pixels of the rectangle are
# in the accent colour of the focus ring (0xff75a8bd), each channel within 5%.
accent_pixels()
{
    convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 5% -fill black +opaque '#75a8bd' \
        -fill white -opaque '#75a8bd' -colorspace gray -format '%[fx:round(mean*w*h)]' info:
}
