#!/usr/bin/env bash
# An image shaped like real firmware (code, then 0xFF up to its tag block)
# after the erase of the whole flash: the write leaves the units of 0xFF out,
# the read-back still covers every byte, the chip runs the image (its tag went
# out last), and a byte that reads back wrong in a blank unit still fails the
# update. "Skip Blank Units" 0 in the IC setting file sends every unit.

bus_types() { # runner
    if [ "$1" = wine ]; then
        echo 0 1
    else
        # SM-bus cable, Billboard (hub family), CC, PCH SM bus (vendor blocks).
        echo 0 1 2 3
    fi
}

korvix_cases() { # runner
    local t
    for t in $(bus_types "$1"); do echo "bus$t"; done
}

. "$(dirname "$0")/lib.sh" "$@"

dir=$work/prog
make_program_dir "$dir"
# 32 KiB: code to 0x5000, 0xFF to the tag block at 0x7F00 (47 units of 256
# bytes, two chunks of 4096), the tag block with the version 3.4.
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 4
head -c $((0x7F00 - 0x5000)) /dev/zero | tr '\0' '\377' |
    dd of="$dir/fw.bin" bs=1 seek=$((0x5000)) conv=notrunc status=none


# The flash write calls of the path, with and without the blank units, and
# the read calls (the same either way): 29-byte writes and 31-byte reads per
# 256-byte unit on the SM bus (the 256-byte tag block, blanked in the image,
# goes out on its own last and is read back), 16-byte VDMs over CC (two tag
# bytes), 4096-byte chunks to the USB device (two tag bytes, read back too).
writes_of() { # bus type -> "write-pattern skipped all read-pattern reads"
    case $1 in
    0) echo "^MvHub_SmbusWriteFlash2( 729 1161 ^MvHub_SmbusReadFlash2( 1161" ;;
    1) echo "^VoDided_WriteFlash( 7 9 ^VoDided_ReadFlash( 9" ;;
    2) echo "^MvHub_VDMWriteFlash( 1297 2049 ^MvHub_VDMReadFlash( 2049" ;;
    3) echo "^MvHub_SmbusBlockOut(0xd4,.0x4, 729 1161 ^MvHub_SmbusBlockIn(0xd4,.0x24, 1161" ;;
    esac
}

# run_update NAME BUS SCENARIO-TEXT: a fresh chip, then the update, traced.
run_update() {
    local name=$1 t=$2 text=$3
    rm -rf "$dir/sim-state" "$work/trace.log"
    printf '[Simulator]\nTraceFile=trace.log\n%b' "$text" >"$work/$name.sim"
    local slave=""
    takes_slave "$t" && slave=0xD4
    run_with_scenario "$work/$name.sim" "$dir" -x -f 0 -t "$t" $slave fw.bin
}

calls() { grep -c -- "$1" "$work/trace.log" || true; }

for t in $(bus_types "$runner"); do
    run_case "bus$t" || continue
    read -r pattern skipped all readPattern reads <<<"$(writes_of "$t")"
    if usb_bus "$t"; then flash=usbdevice.bin; else flash=controller.bin; fi
    rm -f "$dir/TYPEC.ini"

    run_update skip "$t" ""
    expect_eq "bus type $t: update exit code ($out)" 0 "$code"
    cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/$flash" || fail "bus type $t: $flash does not hold the image"
    expect_eq "bus type $t: flash writes with the blank units left out" "$skipped" "$(calls "$pattern")"
    expect_eq "bus type $t: read-back calls" "$reads" "$(calls "$readPattern")"
    run_tool "$dir" -v -t "$t" 0xD4
    expect_contains "bus type $t: the chip runs the image" "Current FwVersion is (3.4)!" "$out"

    # The read-back does not shrink: it still compares every byte.
    printf '[Korvix Config]\r\nProject Type=FLASH\r\n[Vendor Info M1]\r\nSkip Blank Units=0\r\n' >"$dir/TYPEC.ini"
    run_update all "$t" ""
    expect_eq "bus type $t: update exit code, every unit sent ($out)" 0 "$code"
    expect_eq "bus type $t: flash writes of every unit" "$all" "$(calls "$pattern")"
    expect_eq "bus type $t: read-back calls, every unit sent" "$reads" "$(calls "$readPattern")"
    rm -f "$dir/TYPEC.ini"

    # A byte of a unit left out that reads back wrong fails as any other.
    run_update corrupt "$t" '[Faults]\nCorruptRead=0x6000\n'
    expect_eq "bus type $t: a wrong byte in a blank unit ($out)" 41709 "$code"
done
echo PASS
