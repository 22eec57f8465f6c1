#!/usr/bin/env bash
# The events: with "Events File" or KORVIX_EVENTS set, one JSON object a line
# for every operation (one start, its steps, its progress at most once a
# second, one end that says what the exit code and the history say). Off, the
# console and the console log are as they were; a file that cannot be written
# is said once and costs no update.

korvix_cases() { # runner
    printf '%s\n' operations stdout config off unwritable
    [ "$1" = wine ] || echo cancel
}

. "$(dirname "$0")/lib.sh" "$@"

check=$e2e_dir/events_check.py

# The path as the program takes it: a Windows path under Wine.
tool_path() {
    if [ "$runner" = wine ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi
}

new_dir() { sample_program_dir "$1" fw.bin "${@:2}"; } # name [config lines...]

# Each operation and each way one ends, one run each: the events of all of
# them against their exit codes and the history's records.
if run_case operations; then
    dir=$(new_dir operations)
    head -c $((384 * 1024)) /dev/zero >"$dir/huge.bin"
    printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$work/write-fault.sim"
    export KORVIX_EVENTS
    KORVIX_EVENTS=$(tool_path "$work/events.jsonl")
    codes=()
    while IFS='|' read -r -u 3 what sim args; do
        [ -n "$what" ] || continue
        if [ -n "$sim" ]; then
            run_with_scenario "$work/$sim" "$dir" $args
        else
            # shellcheck disable=SC2086
            run_tool "$dir" $args
        fi
        codes+=("$code")
    done 3<<'EOF_OPS'
update||-x -f 0 -t 0 0xD4 fw.bin
write fault|write-fault.sim|-x -f 0 -t 0 0xD4 fw.bin
image too large||-x -f 0 -t 0 0xD4 huge.bin
version||-v -t 0 0xD4
status on the cable||-p -t 0 0xD4
status over USB (not supported)||-p -t 1
update over USB||-x -f 0 -t 1 fw.bin
update over CC||-x -f 0 -t 2 fw.bin
EOF_OPS
    # A line refused before it names an operation runs none: no event, no record.
    lines=$(wc -l <"$work/events.jsonl")
    run_tool "$dir" -x -f 0 -t 0 0xD4 none.bin
    expect_eq "missing image: exit code" 41701 "$code"
    expect_eq "missing image: no events" "$lines" "$(wc -l <"$work/events.jsonl")"
    rm "$dir/HalHubLib.$libext"
    run_tool "$dir" -v -t 0 0xD4
    codes+=("$code")
    unset KORVIX_EVENTS
    expect_eq "the runs' exit codes" "0 41706 41701 0 41500 41500 0 0 41501" "${codes[*]}"
    progress=$(python3 "$check" "$work/events.jsonl" "$dir/KorvixHistory.csv" "${codes[@]}" 2>&1) ||
        fail "events: $progress"
    ((progress >= 8)) || fail "only $progress progress events"
fi

# "-": standard output, each event a line of its own among the console's.
if run_case stdout; then
    dir=$(new_dir std-out)
    KORVIX_EVENTS=- run_tool "$dir" -x -f 0 -t 1 fw.bin
    expect_eq "update exit code" 0 "$code"
    expect_contains "console lines stay" "Load firmware binary file success." "$out"
    printf '%s' "$out" >"$work/out.txt"
    python3 "$check" --stdout "$work/out.txt" "$dir/KorvixHistory.csv" 0 >/dev/null 2>"$work/check.err" ||
        fail "events on standard output: $(cat "$work/check.err")"
    log=$(tr -d '\r' <"$dir/HVKTypeC.log")
    case $log in *'{"schema"'*) fail "events in the console log" ;; esac
fi

# "Events File" of config.ini, relative to the program folder; the
# environment variable wins over it.
if run_case config; then
    if [ "$runner" = wine ]; then name='records\station 3.jsonl'; else name='records/station 3.jsonl'; fi
    dir=$(new_dir config "[Korvix Log]" "Events File=$name")
    mkdir "$dir/records"
    run_tool "$dir" -v -t 0 0xD4
    expect_eq "version exit code" 0 "$code"
    python3 "$check" "$dir/records/station 3.jsonl" "$dir/KorvixHistory.csv" 0 >/dev/null 2>"$work/check.err" ||
        fail "events of the config: $(cat "$work/check.err")"
    KORVIX_EVENTS=$(tool_path "$work/env.jsonl") run_tool "$dir" -v -t 0 0xD4
    expect_eq "events of the environment" 1 "$(grep -c '"event":"end"' "$work/env.jsonl")"
    expect_eq "none at the config's path then" 1 "$(grep -c '"event":"end"' "$dir/records/station 3.jsonl")"
fi

# Off: nothing written; on, into a file: the console and the console log are
# the same bytes as off.
if run_case off; then
    dir=$(new_dir off)
    run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "off: exit code" 0 "$code"
    off_out=$out
    cp "$dir/HVKTypeC.log" "$work/off.log"
    [ -z "$(find "$work" -name '*.jsonl')" ] || fail "events written while off"
    rm -rf "$dir/sim-state"
    KORVIX_EVENTS=$(tool_path "$work/on.jsonl") run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "on: exit code" 0 "$code"
    [ "$out" = "$off_out" ] || fail "the console differs with events on: [$off_out] [$out]"
    cmp -s "$work/off.log" "$dir/HVKTypeC.log" || fail "the console log differs with events on"
    [ -s "$work/on.jsonl" ] || fail "no events when on"
fi

# A target that cannot be opened: said once (a red line, the log has the
# reason), and the update and its history go on.
if run_case unwritable; then
    dir=$(new_dir unwritable "[Korvix Log]" "LogCategory=1")
    mkdir "$work/events-dir"
    KORVIX_EVENTS=$(tool_path "$work/events-dir") run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "update exit code with unwritable events ($out)" 0 "$code"
    expect_contains "update console" "Update flash success." "$out"
    expect_eq "warnings" 1 "$(grep -c 'Write Events File (' <<<"$out")"
    expect_history "unwritable events" "$dir" update 0
    cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/controller.bin" || fail "the update did not reach the flash"
    log=$(iconv -f UTF-16LE -t UTF-8 "$dir"/Korvix_*.log | tr -d '\r')
    expect_contains "log line" "Cannot write the events" "$log"
fi

# Ctrl+C during the write: the end says the cancel, as the exit code does.
if run_case cancel; then
    dir=$(new_dir cancel)
    printf '[Simulator]\nTraceFile=trace.log\n[Faults]\nStallExport=MvHub_SmbusWriteFlash2\nStallAt=100\nStallMs=3000\n' \
        >"$dir/scenario.sim"
    (cd "$dir" && KORVIX_EVENTS=$work/cancel.jsonl KORVIX_SIM=$dir/scenario.sim exec ./korvix -x -f 0 -t 0 0xD4 fw.bin \
        >"$work/cancel.out" 2>"$work/cancel.err") &
    interrupt_at "$!" "$dir/trace.log" MvHub_SmbusWriteFlash2 99
    expect_eq "Ctrl+C: exit status" $((43075 & 255)) "$code"
    python3 "$check" "$work/cancel.jsonl" "$dir/KorvixHistory.csv" 43075 >/dev/null 2>"$work/check.err" ||
        fail "events of a cancel: $(cat "$work/check.err")"
fi
echo PASS
