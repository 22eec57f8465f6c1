#!/usr/bin/env bash
# A chip with time of its own (docs/simulator.md, "The chip's time"). A slow
# one, at the datasheets' maximum times, a reset that takes seconds and a USB
# device that comes back late, still updates on every bus type: no poll gives
# up early. One slower than the time-outs fails with the step's identifier
# instead of hanging: an erase that never ends in time (41705), a device that
# is not back within the reopen polls (41512).

korvix_cases() { # runner
    if [ "$1" = wine ]; then
        echo slow
    else
        printf 'slow\nerase-too-slow\nreconnect-too-slow\n'
    fi
}

. "$(dirname "$0")/lib.sh" "$@"

dir=$work/prog
make_program_dir "$dir"
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 4

bus_types() {
    if [ "$runner" = wine ]; then echo 0 1 2 13; else bus_type_numbers; fi
}

# SPI NOR (flash type 1) at the W25Q16BV's maxima: 1 s a 64 KiB block (4 s for
# the 256 KiB flash), 50 us for a page's first byte and 12 us for each further
# one; the embedded flash at its 40 ms erase and twice its typical half-word.
slow='[Timing]\nSpiEraseMs=1000\nSpiFirstNs=50000\nSpiByteNs=12000\nEmbeddedEraseMs=40\nEmbeddedFirstNs=107000\n'
slow+='ResetMs=2000\n[Hub]\nReconnectMs=12000\n'

# run_update BUS FLASH-TYPE SCENARIO-TEXT: a fresh chip, then the update.
run_update() {
    local t=$1 type=$2 text=$3
    rm -rf "$dir/sim-state"
    printf '%b' "$text" >"$work/chip.sim"
    local slave=""
    takes_slave "$t" && slave=0xD4
    run_with_scenario "$work/chip.sim" "$dir" -x -f "$type" -t "$t" $slave fw.bin
}

if run_case slow; then
    for t in $(bus_types); do
        for type in 0 1; do
            run_update "$t" "$type" "$slow"
            expect_eq "bus type $t, flash type $type: a slow chip updates ($out)" 0 "$code"
            run_tool "$dir" -v -t "$t" 0xD4
            expect_contains "bus type $t, flash type $type: version" "Current FwVersion is (3.4)!" "$out"
        done
    done
fi

# 400 s for the erase: past every erase time-out (25 s, 30 s, the ITE
# mailbox's 3000 polls), and the chip answers nothing else while it erases.
if run_case erase-too-slow; then
    for t in $(bus_types); do
        run_update "$t" 1 '[Timing]\nSpiEraseMs=100000\n'
        expect_eq "bus type $t: an erase slower than its time-out ($out)" 41705 "$code"
        expect_contains "bus type $t: console" "Erase flash fail." "$out"
    done
fi

# A device that comes back 200 s after its reset: past the 20 opens 500 ms
# apart that follow the first look of the SM-bus cable and CC, and the 20 of
# the Billboard device's "Wait Time" (5 s) apart.
if run_case reconnect-too-slow; then
    for t in 0 1 2; do
        run_update "$t" 0 '[Hub]\nReconnectMs=200000\n'
        expect_eq "bus type $t: a device back too late ($out)" 41512 "$code"
    done
fi
echo PASS
