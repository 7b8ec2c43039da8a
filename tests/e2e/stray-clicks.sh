#!/usr/bin/env bash
# Clicks on the button that the person did not mean for "close" never close
# the window: the second half of the double-click that started the run, and a
# late click while the administrator prompt is open. The report stays on
# screen, and only a click made once it is shown ends the program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init

report="$E2E_WORK/report.txt"
expected_product_report >"$report"
nothing="$E2E_WORK/nothing.txt"
printf 'Could not find any components to uninstall, so I guess everything is in order.' >"$nothing"

# name              clicks        installed  prompt  gap (s)
cases=(
    "double-held       double-click  product    held    0.12"
    "double-accepted   double-click  product    accept  0.12"
    "double-nothing    double-click  nothing    accept  0.3"
    "late              late-click    product    held    -"
)
# double-held: the second press comes while the run waits at the prompt.
# double-accepted: the report as first seen to vanish, 120 ms apart.
# double-nothing: with nothing to remove the run is over before the second
# press, which comes within the double-click time.

e2e_finished_and_open()
{
    app_is_running "$1" || fail "$name: a stray click closed the window before the report was shown"
    e2e_button_row_plain "$2"
}

for row in "${cases[@]}"; do
    read -r name clicks installed prompt gap <<<"$row"
    e2e_log "case: $name"

    use_standins "$name"
    if [ "$installed" = product ]; then
        install_product
        expected=$report
        commands=1
    else
        expected=$nothing
        commands=0
    fi

    release="$E2E_WORK/$name.release"
    if [ "$prompt" = held ]; then
        export STANDIN_PROMPT="wait:$release"
    else
        export STANDIN_PROMPT=accept
    fi

    app_start "$name"
    pid=$APP_PID
    app_wait_window "$pid"
    window=$APP_WINDOW

    case "$clicks" in
        double-click)
            double_click_at "$window" "$BUTTON_X" "$BUTTON_Y" "$gap"
            ;;
        late-click)
            click_button "$window"
            wait_for_prompt
            click_button "$window"
            ;;
    esac

    if [ "$prompt" = held ]; then
        wait_for_prompt
        sleep 0.5
        touch "$release"
    fi

    wait_until 30 "the finished state" e2e_finished_and_open "$pid" "$window"
    sleep 1
    app_is_running "$pid" || fail "$name: a stray click closed the window before the report could be read"
    expect_log_text "$window" "$expected"
    expect_eq "$name: privileged commands run" "$commands" "$(calls_of osascript)"
    if [ "$installed" = product ]; then
        expect_product_removed
    fi

    click_button "$window"
    expect_exit "$pid" 0
done

e2e_log "ok"
