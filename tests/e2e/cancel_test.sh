#!/usr/bin/env bash
# Ctrl+C during an update, on each road: a cancel that comes before the first
# erase or write sends the chip back to the firmware it ran; after any cancel
# the tool says where the chip is, as the chip's own status tells, and a
# version read afterwards agrees.
#
# Cases: name | bus type | scenario lines | the held call | what the tool
#        says of the chip | the export that must not be called ('-': none) |
#        version read afterwards
# Lines are separated by ';'. The chip runs the built-in firmware 1.0; the
# image is 128 KiB, firmware 2.3.
cancel_table() {
    cat <<'EOF'
rom-entry-cable|0||StallExport=MvHub_SmbusReset2Rom2|The chip runs its previous firmware (1.0).|MvHub_SmbusEraseFlash2|1.0
rom-entry-usb|1||StallExport=VoDided_FwReset|The chip runs its previous firmware (1.0).|VoDided_EraseFlash|1.0
write-cable|0||StallExport=MvHub_SmbusWriteFlash2;StallAt=300|The chip waits in its ROM loader: update it again.|-|0.0
write-bank|0|[Controller];Status13=0x06;Status14=0x08|StallExport=MvHub_SmbusWriteFlash2;StallAt=100|The chip runs its previous firmware (1.0).|-|1.0
EOF
}

korvix_cases() { # runner: Ctrl+C is sent as SIGINT, so on Linux only
    if [ "$1" = native ]; then cancel_table | cut -d'|' -f1; fi
}

. "$(dirname "$0")/lib.sh" "$@"
[ "$runner" = native ] || exit 0

image=$work/fw.bin
"$root/scripts/make-sample-image" "$image" 2 3 0x20000

while IFS='|' read -r -u 3 name bus sim stall said never version; do
    [ -n "$name" ] || continue
    run_case "$name" || continue
    dir=$work/$name
    make_program_dir "$dir"
    cp "$image" "$dir/fw.bin"
    {
        printf '[Simulator]\nTraceFile=trace.log\n'
        [ -z "$sim" ] || tr ';' '\n' <<<"$sim"
        printf '[Faults]\n'
        tr ';' '\n' <<<"$stall"
        printf 'StallMs=4000\n'
    } >"$dir/scenario.sim"
    slave=""
    takes_slave "$bus" && slave=0xD4
    # shellcheck disable=SC2086 # the slave address is one word or none
    (cd "$dir" && KORVIX_SIM=$dir/scenario.sim exec ./korvix -x -f "$bus" -t "$bus" $slave fw.bin \
        >"$dir/out" 2>"$dir/err") &
    pid=$!
    # At time scale 0 the update reaches the held call at once; it is held 4 s.
    sleep 1
    kill -INT "$pid"
    code=0
    wait "$pid" || code=$?
    expect_eq "$name: exit status" $((43075 & 255)) "$code"
    expect_contains "$name: where the chip is" "$said" "$(cat "$dir/out")"
    expect_history "$name" "$dir" update 43075
    if [ "$never" != - ] && grep -q "^$never(" "$dir/trace.log"; then
        fail "$name: $never was called after the cancel"
    fi
    run_with_scenario "$dir/scenario.sim" "$dir" -v -t "$bus" $slave
    expect_contains "$name: version afterwards" "Current FwVersion is ($version)!" "$out"
done 3< <(cancel_table)
echo PASS
