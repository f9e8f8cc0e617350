#!/usr/bin/env bash
# Drives scripts/demo on an X display (run under xvfb-run): closes the
# start-up warning, presses Start (the default button) with the keyboard,
# waits for the log's success line, takes a screenshot of the window and
# closes the window with File > Exit (Ctrl+Q).
#   demo_drive.sh DEMO_SCRIPT OUT_DIR [--fails] [demo options]
# (VORN_BUILD_DIR names the build.) The demo's folder is OUT_DIR/demo, so a
# second drive on the same OUT_DIR meets the unit the first one left.
# --sensor (a demo option) drives the digital-sensor demo, which has no
# start-up warning. --fails: the run ends in an error dialog, whose title the
# drive prints ("drive: dialog TITLE") and closes with Return, and a screenshot
# of the screen with it (demo-failed.png); then the log's failure line ends
# the wait.
set -uo pipefail
demo="$1"
out="$2"
shift 2
fails=0
demo_args=()
caption="Ostrale 4 Firmware Updater"
mode=""
for a in "$@"; do
    case "$a" in
        --fails) fails=1 ;;
        --sensor) mode="--sensor"; caption="TWH-6 Sensor Firmware Updater"; demo_args+=("$a") ;;
        *) demo_args+=("$a") ;;
    esac
done
log="$out/demo/data/Velquor/VornBSL/$caption.errors.txt"

say() { echo "drive: $*"; }

# Lines that an earlier drive on this folder left count for nothing.
seen="$(cat "$log" 2>/dev/null | wc -l)"
fresh() { tail -n +"$((seen + 1))" "$log" 2>/dev/null; }

VORN_DEMO_DIR="$out/demo" "$demo" "${demo_args[@]}" > "$out/demo.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null' EXIT

# Waits up to $1 seconds for a visible window named $2; prints its id.
find_window() {
    local until=$((SECONDS + $1)) id
    while [ "$SECONDS" -lt "$until" ]; do
        id="$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1)"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}

# Keys go to the window that has the focus; there is no window manager.
press() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.3
    xdotool key --clearmodifiers "$2"
}

main="$(find_window 90 "$caption")" || { say "no main window"; exit 77; }
say "main window $main"
if [ "$mode" != "--sensor" ]; then
    warning="$(find_window 20 "Data Erase Warning")" || { say "no start-up warning"; exit 1; }
    press "$warning" Return
    say "start-up warning closed"
    for _ in $(seq 1 25); do
        xdotool search --onlyvisible --name "^Data Erase Warning\$" > /dev/null 2>&1 || break
        sleep 0.2
    done
fi

# Waits up to $1 seconds for a visible window other than $2; prints its id.
find_dialog() {
    local until=$((SECONDS + $1)) id
    while [ "$SECONDS" -lt "$until" ]; do
        for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            if [ "$id" != "$2" ]; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.5
    done
    return 1
}

press "$main" Return
say "Start pressed"
if [ "$fails" = 1 ]; then
    dialog="$(find_dialog 150 "$main")" || { say "no error dialog"; exit 1; }
    say "dialog $(xdotool getwindowname "$dialog")"
    sleep 1  # its text is painted
    import -window root "$out/demo-failed.png" || { say "no screenshot"; exit 1; }
    press "$dialog" Return
    until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
        fresh | grep -q "failed with error" && break
        sleep 0.5
    done
    if ! fresh | grep -q "failed with error"; then
        say "no failure line in the log"
        exit 1
    fi
    say "failure logged"
else
    until=$((SECONDS + 150))
    while [ "$SECONDS" -lt "$until" ]; do
        fresh | grep -q "Finished updating device in" && break
        # A dialog of the run (a failure) shows up as a second visible window.
        kill -0 "$pid" 2>/dev/null || { say "the demo ended early"; exit 1; }
        sleep 0.5
    done
    if ! fresh | grep -q "Finished updating device in"; then
        say "no success line in the log"
        import -window root "$out/demo-failed.png" 2>/dev/null
        exit 1
    fi
    sleep 1  # the success text is painted
    import -window "$main" "$out/demo-finished.png" || { say "no screenshot"; exit 1; }
    say "screenshot taken"
fi

press "$main" ctrl+q
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    say "the window did not close"
    exit 1
fi
wait "$pid"
say "demo ended with $?"
exit 0
