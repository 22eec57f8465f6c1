# Shared by the dialog tests under Wine: Korvix started in the background,
# dialog_driver.exe in the user's place. Sourced after lib.sh.
# Without a display there is nothing to click: the caller skips (77).
driver=$bindir/dialog_driver.exe
[ -f "$driver" ] || fail "no $driver"
# The caption goes on with " (simulated hub libraries)" once the libraries load.
main_caption="Halvora Korvix 1.79*"

# Without a window manager every closing window would wait for one.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true

korvix_pid=""

# start_korvix DIR ARGS...: Korvix in the background, its whole exit code
# kept through cmd as run_tool does.
start_korvix() {
    local dir=$1
    shift
    (cd "$dir" && exec timeout 90 wine cmd /c "$program $* & echo KORVIX_EXIT=%ERRORLEVEL%" \
        </dev/null >"$work/korvix.out" 2>/dev/null) &
    korvix_pid=$!
}

# finish_korvix: waits for it (bounded by its timeout) and sets code.
finish_korvix() {
    local waited=0
    wait "$korvix_pid" || waited=$?
    korvix_pid=""
    local raw
    raw=$(cat "$work/korvix.out")
    case "$raw" in
    *KORVIX_EXIT=*) ;;
    *) # 124: still running when its time ran out; else cmd ended without its line
        fail "Korvix did not finish (wait status $waited): [$raw]" ;;
    esac
    local tail=${raw##*KORVIX_EXIT=}
    code=${tail%%[!0-9-]*}
}

# A failed step must not leave a dialog behind for the next one to find:
# every message box is answered, close_extra (when defined) closes what else
# the test opens, then the main dialog is closed.
close_leftovers() {
    [ -n "$korvix_pid" ] || return 0
    local d=(timeout 30 wine "$driver" --wait 1) caption
    for caption in "Korvix" "TypeCFF*"; do
        "${d[@]}" wait-close "$caption" </dev/null >/dev/null 2>&1 || true
    done
    if declare -F close_extra >/dev/null; then close_extra; fi
    "${d[@]}" close "$main_caption" </dev/null >/dev/null 2>&1 || true
    wait "$korvix_pid" || true
    korvix_pid=""
}

fail() {
    close_leftovers
    echo "FAIL: $*" >&2
    exit 1
}

# drive WHAT ARGS...: dialog_driver must succeed; sets driven (its output).
# Every failure of the driver says why on its output; an exit 1 with nothing
# said is wine failing to start it (seen once under load), tried once more.
drive() {
    local what=$1
    shift
    local status attempt
    for attempt in 1 2; do
        status=0
        driven=$(timeout 60 wine "$driver" --wait 20 "$@" </dev/null 2>"$work/driver.err") || status=$?
        driven=${driven%$'\r'}
        [ "$status" = 1 ] && [ -z "$driven" ] && [ "$attempt" = 1 ] || break
        echo "wine: dialog_driver did not start for \"$what\" (exit 1, nothing said): $(tr -d '\r' <"$work/driver.err" | head -2); once more" >&2
    done
    [ "$status" = 0 ] || fail "$what: dialog_driver $* exited $status [$driven]"
}

# expect_write_fault_box: the error box of a write that failed mid-image on
# the cable, its own text first, then why and what to do; closed after.
expect_write_fault_box() {
    drive "failure box" text "TypeCFF" 0xFFFF
    expect_eq "failure text" "Update Flash Data Fail!" "$(printf '%s\n' "$driven" | head -n 1 | tr -d '\r')"
    expect_contains "failure: why and what to do" \
        "The device stopped answering during the write; the chip waits in its ROM loader: reconnect the device, then update it again." \
        "$driven"
    drive "failure box closed" wait-close "TypeCFF"
}
