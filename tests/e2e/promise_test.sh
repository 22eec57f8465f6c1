#!/usr/bin/env bash
# Verified or failed, and never worse than before, where the ordinary fault
# table does not reach: a dual-bank chip that takes the image into its other
# bank while it runs the first, the two tag bytes of the hub family, the PD 3.0
# update, and a retry that succeeds after an attempt posted its failure.
#
# Cases: name | bus type | scenario lines | IC setting lines | exit code |
#        chip now and after a power cycle (state_check) | bytes from 0 that
#        must stay as they were | version read afterwards | history's version
#        after ('-': not looked at) | also under Wine
# Lines are separated by ';'. The image is 128 KiB, firmware 2.3, tag block
# at 0x1FF00. A bank chip here runs firmware 1.0 from bank 0 and skips the
# reset to ROM (IC status byte 13 bit 1): Status14=0x08 puts the image at
# 0x10000, Status14=0 at 0x20000.
promise_table() {
    cat <<'EOF'
bank-write|0|[Controller];Status13=0x06;Status14=0x08;[Faults];FailExport=MvHub_SmbusWriteFlash2;FailAt=100||41706|old old|0x10000|1.0|-|wine
bank-settings-write|0|[Controller];Status14=0x08;[Faults];FailExport=MvHub_SmbusWriteFlash2;FailAt=100|[Vendor Info M1];DisableReset2Rom=1;DisableVerify=1|41706|old old|0x10000|1.0|-|
bank-read-back|0|[Controller];Status13=0x06;Status14=0x08;[Faults];CorruptWrite=0x10100||41709|old old|0x10000|1.0|-|
bank-crc-not-valid|0|[Controller];Status13=0x06;[Faults];CorruptWrite=0x20100||43074|old old|0x20000|1.0|-|
bank-tag-verify|0|[Controller];Status13=0x02;Status14=0x08;[Faults];CorruptWrite=0x2FF05||41915|old old|0x10000|1.0|-|
bank-tag-read|0|[Controller];Status13=0x02;Status14=0x08;[Faults];FailExport=MvHub_SmbusReadFlash2;FailAt=LAST_READ||41915|old old|0x10000|1.0|-|
bank-usb-write|1|[UsbDevice];Status13=0x06;Status14=0x08;[Faults];FailExport=VoDided_WriteFlash;FailAt=5;FailCount=0||41706|old old|0x10000|1.0|-|
hub-tag-signature|1|[Faults];CorruptWrite=0x1FF00||41915|rom rom|-|0.0|-|wine
hub-tag-second-byte|1|[Faults];CorruptWrite=0x1FF01||41915|rom rom|-|0.0|-|
hub-tag-read|1|[Faults];FailExport=VoDided_ReadFlash;FailAt=33;FailCount=3||41915|rom rom|-|0.0|-|
pd-corrupt-code|2|[Hub];PdMode=0x81;[Faults];CorruptWrite=0x100||43070|rom rom|-|0.0|-|
pd-corrupt-tag-block|2|[Hub];PdMode=0x81;[Faults];CorruptWrite=0x1FF05||43070|rom rom|-|0.0|-|
pd-clean|2|[Hub];PdMode=0x81||0|new new|-|2.3|2.3|wine
retry-cc-hub-status|0|[Faults];FailExport=MvHub_Status;FailAt=1|[Korvix Config];Retry Cnt=1|0|new new|-|2.3|-|
retry-pd-fw-id|2|[Hub];PdMode=0x81;[Faults];FailExport=MvHub_PD3GetFWID;FailAt=1|[Korvix Config];Retry Cnt=1|0|new new|-|2.3|2.3|wine
EOF
}

korvix_cases() { # runner
    promise_table | awk -F'|' -v runner="$1" 'NF && (runner == "native" || $10 == "wine") { print $1 }'
}

. "$(dirname "$0")/lib.sh" "$@"

image=$work/fw.bin
"$root/scripts/make-sample-image" "$image" 2 3 0x20000


# A program folder whose chips run the built-in firmware 1.0, made once.
pristine=$work/pristine
make_program_dir "$pristine"
run_tool "$pristine" -v -t 0 0xD4
expect_contains "pristine" "Current FwVersion is (1.0)!" "$out"
old=$work/old.bin
head -c 32768 "$pristine/sim-state/controller.bin" >"$old"

# The read-back of the tag block is the last flash read of a clean update of the bank chip.
last_read() {
    local dir=$work/last-read
    make_program_dir "$dir"
    cp "$image" "$dir/fw.bin"
    cp -r "$pristine/sim-state" "$dir/"
    printf '[Simulator]\nTraceFile=trace.log\n[Controller]\nStatus13=0x02\nStatus14=0x08\n' >"$dir/scenario.sim"
    run_with_scenario "$dir/scenario.sim" "$dir" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "bank chip, clean update" 0 "$code"
    grep -c '^MvHub_SmbusReadFlash2(' "$dir/trace.log"
}

while IFS='|' read -r -u 3 name bus sim ic want_code want_state keep want_version want_after on_wine; do
    [ -n "$name" ] || continue
    [ "$runner" = native ] || [ "$on_wine" = wine ] || continue
    run_case "$name" || continue
    [[ "$sim" != *LAST_READ* ]] || sim=${sim//LAST_READ/$(last_read)}
    dir=$work/$name
    make_program_dir "$dir"
    cp "$image" "$dir/fw.bin"
    cp -r "$pristine/sim-state" "$dir/"
    { printf '[Simulator]\nTraceFile=trace.log\n'; tr ';' '\n' <<<"$sim"; } >"$dir/scenario.sim"
    if [ -n "$ic" ]; then
        { printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\n'; tr ';' '\n' <<<"$ic" | sed 's/$/\r/'; } \
            >"$dir/TYPEC.ini"
    fi
    slave=""
    takes_slave "$bus" && slave=0xD4
    run_with_scenario "$dir/scenario.sim" "$dir" -x -f 0 -t "$bus" $slave fw.bin
    expect_eq "$name: exit code ($out)" "$want_code" "$code"
    expect_history "$name" "$dir" update "$code"
    [ "$want_after" = - ] || expect_eq "$name: history's version after" "$want_after" "$h_after"
    if [ "$want_code" = 0 ]; then
        expect_contains "$name: console" "Update flash success." "$out"
    else
        expect_contains "$name: console" "Update firmware failed" "$out"
    fi

    chip=$(flash_chip_of "$bus")
    flash=$dir/sim-state/$chip.bin
    if [ "$keep" != - ]; then
        cmp -s -n $((keep)) "$flash" "$pristine/sim-state/$chip.bin" ||
            fail "$name: the bank the chip runs from was touched"
    fi
    if [ -x "$bindir/state_check" ]; then
        state=$("$bindir/state_check" "$dir/sim-state" "$chip" "$old" "$image") || true
        expect_eq "$name: chip now and after a power cycle" "$want_state" "$state"
    fi
    # The same chip, without the fault.
    rm -f "$dir/TYPEC.ini"
    sed '/^\[Faults\]/,$d' "$dir/scenario.sim" >"$dir/clean.sim"
    run_with_scenario "$dir/clean.sim" "$dir" -v -t "$bus" 0xD4
    expect_contains "$name: version afterwards" "Current FwVersion is ($want_version)!" "$out"
done 3< <(promise_table)
echo PASS
