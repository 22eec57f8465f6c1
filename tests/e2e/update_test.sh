#!/usr/bin/env bash
# Updates against the simulator's default scenario: every bus type writes the
# image into the flash behind its host path and the chip then runs it; version
# and status reads where the bus type has them; a flash read into a new folder.

bus_types() { # runner
    if [ "$1" = wine ]; then
        # Each Wine start costs a fraction of a second: one bus type per kind of path.
        echo 0 1 2 13
    else
        bus_type_numbers
    fi
}

# Cases: busN (one per bus type), two-controllers, and natively rom-version
# and flash-read.
korvix_cases() { # runner
    local t
    for t in $(bus_types "$1"); do echo "bus$t"; done
    echo two-controllers
    [ "$1" = wine ] || printf 'rom-version\nflash-read\nflash-read-link\nflash-read-past-memory\n'
}

. "$(dirname "$0")/lib.sh" "$@"

dir=$work/prog
make_program_dir "$dir"


for t in $(bus_types "$runner"); do
    run_case "bus$t" || continue
    rm -rf "$dir/sim-state"
    minor=$((t % 10))
    "$root/scripts/make-sample-image" "$dir/fw.bin" 3 "$minor"
    slave=""
    takes_slave "$t" && slave=0xD4

    run_tool "$dir" -x -f 0 -t "$t" $slave fw.bin
    expect_eq "bus type $t update exit code ($out)" 0 "$code"
    expect_contains "bus type $t update" "Update flash success." "$out"
    if usb_bus "$t"; then flash=usbdevice.bin; else flash=controller.bin; fi
    cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/$flash" || fail "bus type $t: $flash does not hold the image"

    run_tool "$dir" -v -t "$t" 0xD4
    expect_eq "bus type $t version exit code" 0 "$code"
    expect_contains "bus type $t version" "Current FwVersion is (3.$minor)!" "$out"

    if [ "$runner" = native ]; then
        run_tool "$dir" -p -t "$t" 0xD4
        if has_status "$t"; then
            expect_eq "bus type $t status exit code" 0 "$code"
            expect_contains "bus type $t status" "Status is " "$out"
        else
            expect_eq "bus type $t status exit code" 41500 "$code"
        fi
    fi
done

# Two controllers on one SM bus (0xD4 and the simulator's second one at 0xD6):
# each update reaches only the chip at its address, over the cable and the PCH.
if run_case two-controllers; then
    rm -rf "$dir/sim-state"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 4 1
    run_tool "$dir" -x -f 0 -t 0 0xD6 fw.bin
    expect_eq "second controller update exit code ($out)" 0 "$code"
    cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/controller2.bin" || fail "controller2.bin does not hold the image"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 4 2
    run_tool "$dir" -x -f 0 -t 3 0xD4 fw.bin
    expect_eq "first controller update exit code ($out)" 0 "$code"
    for pair in "0xD4 4.2" "0xD6 4.1"; do
        set -- $pair
        run_tool "$dir" -v -t 0 "$1"
        expect_contains "two controllers: version at $1" "Current FwVersion is ($2)!" "$out"
    done
fi

# A chip in its ROM loader (blank flash) runs no firmware: version 0.0.
if [ "$runner" = native ] && run_case rom-version; then
    rm -rf "$dir/sim-state"
    printf '[Simulator]\nFlash=blank.bin\n' >"$dir/blank.ini"
    head -c 65536 /dev/zero | tr '\0' '\377' >"$dir/blank.bin"
    KORVIX_SIM=$dir/blank.ini run_tool "$dir" -v -t 0 0xD4
    expect_eq "version in ROM exit code" 0 "$code"
    expect_contains "version in ROM" "Current FwVersion is (0.0)!" "$out"
fi

# A flash read into a folder that does not exist yet (native: the size
# question is answered on standard input).
if [ "$runner" = native ] && run_case flash-read; then
    rm -rf "$dir/sim-state" "$dir/reads"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 4 1
    run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "update before read" 0 "$code"
    (cd "$dir" && echo 32 | ./korvix -r 0xD4 reads/today/flash.bin >"$work/read.out" 2>&1) ||
        fail "flash read failed: $(cat "$work/read.out")"
    cmp -s "$dir/fw.bin" "$dir/reads/today/flash.bin" || fail "flash read differs from the image"
    # End of input answers the size question with Cancel.
    (cd "$dir" && ./korvix -r 0xD4 reads/cancel.bin </dev/null >"$work/read.out" 2>&1) && fail "cancelled read succeeded"
    # The size question's failure (41702) is followed by the read's own.
    expect_contains "cancelled read" "error 41704" "$(cat "$work/read.out")"
    [ ! -e "$dir/reads/cancel.bin" ] || fail "a cancelled read left a file"
fi
# A flash read to a path that is a link replaces the link with the file read
# and never writes through it.
if [ "$runner" = native ] && run_case flash-read-link; then
    rm -rf "$dir/sim-state" "$dir/reads"
    mkdir -p "$dir/reads"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 4 1
    run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "update before read" 0 "$code"
    printf 'keep me' >"$work/precious.bin"
    ln -s "$work/precious.bin" "$dir/reads/link.bin"
    (cd "$dir" && echo 32 | ./korvix -r 0xD4 reads/link.bin >"$work/read.out" 2>&1) ||
        fail "flash read failed: $(cat "$work/read.out")"
    printf 'keep me' | cmp -s - "$work/precious.bin" || fail "the read was written through the link"
    [ -f "$dir/reads/link.bin" ] && [ ! -L "$dir/reads/link.bin" ] || fail "the read is not a plain file"
    cmp -s "$dir/fw.bin" "$dir/reads/link.bin" || fail "flash read differs from the image"
    expect_eq "nothing left beside it" "link.bin" "$(ls "$dir/reads")"
fi
# A flash size of 4194303 KiB in a process that may take 1 GiB: the read takes
# its memory as it goes, so it runs until the chip has no more to give (its
# 256 KiB) and ends with the read's failure, not with "Malloc Data Fail!"
# before the first unit; no file is left.
# A sanitizer's shadow memory needs more address space than the limit leaves.
if [ "$runner" = native ] && run_case flash-read-past-memory && ! grep -q -a __asan_init "$bindir/$program"; then
    rm -rf "$dir/sim-state" "$dir/reads" "$dir/trace.log"
    printf '[Simulator]\nTraceFile=trace.log\n' >"$dir/traced.sim"
    (cd "$dir" && ulimit -v 1048576 && echo 4194303 |
        KORVIX_SIM=$dir/traced.sim ./korvix -r 0xD4 reads/big.bin >"$work/read.out" 2>&1) &&
        fail "a read past the chip's flash succeeded"
    expect_contains "read past the flash" "error 41704" "$(cat "$work/read.out")"
    # The whole 256 KiB went over the wire, 31 bytes at most a read.
    reads=$(grep -c '^MvHub_SmbusReadFlash2(' "$dir/trace.log" || true)
    [ "$reads" -gt $((0x40000 / 31)) ] || fail "the read stopped after $reads units"
    [ ! -e "$dir/reads/big.bin" ] || fail "a failed read left a file"
fi
echo PASS
