#!/usr/bin/env bash
# A chip that asks to skip the read-back (IC status byte 13 = 0x04) and a
# write that stores one byte wrong: the chip's code CRC check, or the
# read-back where the path has none (CC), fails the update, and the chip is
# left without a tag instead of booting the bad image. The same chip with a
# good write still updates.

bus_types() { # runner
    if [ "$1" = wine ]; then
        echo 0 3
    else
        # One per kind of path: SM cable, USB device, Billboard, CC, SPB, PCH SM, ITE, EC.
        echo 0 1 2 3 4 9 13 27
    fi
}

korvix_cases() { # runner
    local t
    for t in $(bus_types "$1"); do echo "bus$t"; done
}

. "$(dirname "$0")/lib.sh" "$@"

dir=$work/prog
make_program_dir "$dir"
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 4


# run_scenario NAME TEXT BUS ARGS...: the update with the scenario TEXT.
run_scenario() {
    local name=$1 text=$2
    shift 2
    printf '%b' "$text" >"$work/$name.sim"
    run_with_scenario "$work/$name.sim" "$dir" "$@"
}

skip_verify='[Controller]\nStatus13=0x04\n[UsbDevice]\nStatus13=0x04\n'
for t in $(bus_types "$runner"); do
    run_case "bus$t" || continue
    slave=""
    takes_slave "$t" && slave=0xD4
    if usb_bus "$t"; then flash=usbdevice.bin; else flash=controller.bin; fi

    rm -rf "$dir/sim-state"
    run_scenario bad "$skip_verify[Faults]\nCorruptWrite=0x1234\n" -x -f 0 -t "$t" $slave fw.bin
    [ "$code" != 0 ] || fail "bus type $t: a bad write without read-back ended with 0 [$out]"
    case "$code" in
    43074 | 41709) ;;
    *) fail "bus type $t: exit code $code is not the CRC or compare failure [$out]" ;;
    esac
    [ "$(od -An -tx1 -j $((0x7F00)) -N2 "$dir/sim-state/$flash" | tr -d ' ')" != 55aa ] ||
        fail "bus type $t: the bad image kept its tag"

    rm -rf "$dir/sim-state"
    run_scenario good "$skip_verify" -x -f 0 -t "$t" $slave fw.bin
    expect_eq "bus type $t: good write without read-back ($out)" 0 "$code"
    cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/$flash" || fail "bus type $t: $flash does not hold the image"
done
echo PASS
