#!/usr/bin/env bash
# Two programs updating one simulated chip at once (separate program folders,
# one state folder): the first, on the SM-bus cable, is held in its write by
# the simulator (StallExport), and the second meanwhile finds the chip taken
# and waits: on the same host path for that path's lock, on another path that
# reaches the same controller (the PCH SM bus) for the machine's writer lock.
# With a short wait (time scale 0) it gives up (41518, 43076) without one
# library call; with a longer one it updates after the first has finished.
# Either way the flash holds one whole image with its tag: the first's or the
# second's.

# Cases: name | the second's bus type | its time scale | its exit code | whose image the flash holds
lock_table() {
    cat <<'EOF'
second-gives-up|0|0|41518|first
second-runs-after|0|0.5|0|second
other-path-gives-up|3|0|43076|first
other-path-runs-after|3|0.5|0|second
EOF
}

korvix_cases() { # runner
    # Under Wine the giving up alone: waiting out the first costs too long there.
    if [ "$1" = wine ]; then lock_table | grep -- '-gives-up|' | cut -d'|' -f1; else lock_table | cut -d'|' -f1; fi
}

. "$(dirname "$0")/lib.sh" "$@"

state=$work/chip-state
stall_ms=3000

# side NAME MAJOR MINOR: a program folder with its image and a traced scenario
# on the shared state folder; extra [Faults] lines follow on standard input.
side() {
    local dir=$work/$1
    make_program_dir "$dir"
    "$root/scripts/make-sample-image" "$dir/fw.bin" "$2" "$3"
    {
        printf '[Simulator]\nStateDir=%s\nTraceFile=trace.log\n[Faults]\n' "$state"
        cat
    } >"$dir/scenario.sim"
}

# sim_path FILE: the scenario's path as the program spells it.
sim_path() {
    if [ "$runner" = wine ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi
}

holds_image() { # image
    cmp -s -n "$(wc -c <"$1")" "$state/controller.bin" "$1"
}

while IFS='|' read -r -u 3 name second_bus scale want_code want_image; do
    run_case "$name" || continue
    rm -rf "$state" "$work/first" "$work/second"
    side first 2 3 <<EOF
StallExport=MvHub_SmbusWriteFlash2
StallAt=300
StallMs=$stall_ms
EOF
    side second 3 4 </dev/null

    if [ "$runner" = wine ]; then
        (cd "$work/first" && KORVIX_SIM="$(sim_path "$work/first/scenario.sim")" wine cmd /c \
            "$program -x -f 0 -t 0 0xD4 fw.bin & echo KORVIX_EXIT=%ERRORLEVEL%" >"$work/first.out" 2>/dev/null) &
    else
        (cd "$work/first" && KORVIX_SIM="$work/first/scenario.sim" ./korvix -x -f 0 -t 0 0xD4 fw.bin \
            >"$work/first.out" 2>"$work/first.err") &
    fi
    first_pid=$!
    # The first is in its write once 299 writes are traced: the 300th stalls.
    for _ in $(seq 1 200); do
        writes=$(grep -c '^MvHub_SmbusWriteFlash2(' "$work/first/trace.log" 2>/dev/null || true)
        [ "${writes:-0}" -ge 299 ] && break
        sleep 0.05
    done
    [ "${writes:-0}" -ge 299 ] || fail "$name: the first program never reached its write"

    KORVIX_SIM=$(sim_path "$work/second/scenario.sim")
    export KORVIX_SIM
    KORVIX_TIME_SCALE=$scale run_tool "$work/second" -x -f 0 -t "$second_bus" 0xD4 fw.bin
    unset KORVIX_SIM
    second_code=$code second_out=$out
    set +e
    wait "$first_pid"
    first_code=$?
    set -e

    if [ "$runner" = wine ]; then
        first_code=$(sed -n 's/.*KORVIX_EXIT=\([0-9]*\).*/\1/p' "$work/first.out")
    fi
    expect_eq "$name: first exit code" 0 "$first_code"
    expect_contains "$name: first console" "Update flash success." "$(cat "$work/first.out")"
    expect_eq "$name: second exit code" "$want_code" "$second_code"
    if [ "$second_bus" = 0 ]; then
        waiting="Another Korvix is using this host path; waiting ..."
        gave_up="Korvix: error 41518: Another Korvix is updating through this host path."
    else
        waiting="Another Korvix is writing a chip on this machine; waiting ..."
        gave_up="Korvix: error 43076: Another Korvix is writing a chip on this machine."
    fi
    expect_contains "$name: second console" "$waiting" "$second_out"
    if [ "$want_code" != 0 ]; then
        [ "$runner" = wine ] || expect_contains "$name: second error" "$gave_up" "$err"
        # It gave up without a single library call.
        if [ -f "$work/second/trace.log" ] && grep -qv '^#' "$work/second/trace.log"; then
            fail "$name: the waiting program reached the chip"
        fi
    else
        expect_contains "$name: second console" "Update flash success." "$second_out"
        # Both verified their own image: had they overlapped, the first's
        # read-back would have met the second's erase.
        [ "$(grep -cv '^#' "$work/second/trace.log")" -gt 0 ] || fail "$name: the second program did nothing"
    fi

    holds_image "$work/$want_image/fw.bin" || fail "$name: the flash does not hold the $want_image image whole"
    case "$want_image" in
    first) version=2.3 ;;
    second) version=3.4 ;;
    esac
    KORVIX_SIM=$(sim_path "$work/second/scenario.sim")
    export KORVIX_SIM
    run_tool "$work/second" -v -t 0 0xD4
    unset KORVIX_SIM
    expect_contains "$name: version afterwards" "Current FwVersion is ($version)!" "$out"
done 3< <(lock_table)
