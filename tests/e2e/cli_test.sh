#!/usr/bin/env bash
# The command line as a factory script sees it: exact output bytes, the
# console log, and the exit code of each kind of rejected or failed command.
. "$(dirname "$0")/lib.sh" "$@"

banner=$'\r\nHalvora Korvix tool, [version 1.79]\r\n'
usage=$(cat "$e2e_dir/golden/usage.txt"; printf x)
usage=${usage%x}

dir=$work/prog
make_program_dir "$dir"
printf 'firmware' >"$dir/fw.bin"

expect_output() { # what expected
    [ "$out" = "$2" ] || {
        printf '%s' "$2" >"$work/expected"
        printf '%s' "$out" >"$work/actual"
        diff -a "$work/expected" "$work/actual" >&2 || true
        fail "$1: output differs"
    }
}

# Help: banner and usage, byte for byte, mirrored into the console log.
run_tool "$dir" -?
expect_eq "-? exit code" 0 "$code"
expect_output "-?" "$banner$usage"
# The log is a text-mode file: on Windows every line feed is written as CR LF.
if [ "$runner" = wine ]; then
    log=$(sed 's/\r$//' "$dir/HVKTypeC.log"; printf x)
else
    log=$(cat "$dir/HVKTypeC.log"; printf x)
fi
expect_eq "console log" "$banner$usage" "${log%x}"

# The help forms users type by habit; the version request shows the banner alone.
for help in -h --help; do
    run_tool "$dir" $help
    expect_eq "$help exit code" 0 "$code"
    expect_output "$help" "$banner$usage"
done
run_tool "$dir" --version
expect_eq "--version exit code" 0 "$code"
expect_output "--version" "$banner"

# A line that runs no operation prints the usage and is a failure: a script
# with a typo must not read success.
run_tool "$dir" -q
expect_eq "unknown option exit code" 41542 "$code"
expect_output "unknown option" "$banner$usage"
run_tool "$dir" x -f 0 -t 0 0xD4 fw.bin
expect_eq "missing dash exit code" 41542 "$code"
expect_output "missing dash" "$banner$usage"

# Two operations in one line: the usage after the reason.
run_tool "$dir" -x -f 0 -t 0 0xD4 fw.bin -v -t 0 0xD4
expect_eq "two operations exit code" 41542 "$code"
expect_output "two operations" "${banner}Only one operation at a time."$'\r\n'"$usage"

# A bus type that does not fit its byte.
run_tool "$dir" -v -t 257 0xD4
expect_eq "bus type 257 exit code" 41542 "$code"
expect_output "bus type 257" "${banner}Invalid bus type: 257"$'\r\n'"$usage"

# -x without -t: the operands were rejected.
run_tool "$dir" -x -f 0 0xD4 fw.bin
expect_eq "-x without -t exit code" 41542 "$code"
expect_output "-x without -t" "${banner}Invalid parameters."$'\r\n'"$usage"

# -x naming a file that does not exist.
run_tool "$dir" -x -f 0 -t 0 0xD4 missing.bin
expect_eq "bad path exit code" 41701 "$code"
expect_output "bad path" "${banner}Invalid Firmware File path"$'\r\n'"$usage"

# -t before -f: -F would be the slave address.
run_tool "$dir" -x -t 0 -f 0 0xD4 fw.bin
expect_eq "-t before -f exit code" 41542 "$code"
expect_contains "-t before -f" "Invalid slave address: -f" "$out"

# A program folder without the hub libraries.
bare=$work/bare
mkdir -p "$bare"
cp "$bindir/$program" "$bare/"
run_tool "$bare" -v -t 0 0xD4
expect_eq "missing hub library exit code" 41501 "$code"
if [ "$runner" = native ]; then
    expect_contains "full identifier on standard error" "error 41501: Load HLV Lib Fail!" "$err"
fi

# The simulated hub libraries never pass for hardware: standard error says so
# (natively; a Windows program run here has no standard error to read), and
# so does the log when it is on.
sim=$work/sim
make_program_dir "$sim"
printf '[Korvix Log]\r\nLogCategory=3\r\n' >"$sim/config.ini"
run_tool "$sim" -v -t 0 0xD4
expect_eq "version read with the simulator" 0 "$code"
if [ "$runner" = native ]; then
    expect_contains "simulator on standard error" "Korvix: simulated hub libraries: no hardware is reached" "$err"
fi
logged=$(find "$sim" -name '*.log' ! -name HVKTypeC.log -exec iconv -f UTF-16LE -t UTF-8 {} \; 2>/dev/null | tr -d '\r')
expect_contains "simulator in the log" "(simulated hub libraries): no hardware is reached" "$logged"

# A console log that cannot be created does not cost the operation.
nolog=$work/nolog
make_program_dir "$nolog"
mkdir "$nolog/HVKTypeC.log"
run_tool "$nolog" -x -f 0 0xD4 fw.bin
expect_eq "no console log exit code" 41542 "$code"
expect_contains "no console log output" "Invalid parameters." "$out"

# A failed update ends with its text, why and what to do: the console's last
# line and the history's result text say the same.
why=$work/why
make_program_dir "$why"
"$root/scripts/make-sample-image" "$why/fw.bin" 2 3
printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$why/scenario.sim"
run_with_scenario "$why/scenario.sim" "$why" -x -f 0 -t 0 0xD4 fw.bin
expect_eq "write fault: exit code" 41706 "$code"
said="Update Flash Data Fail! The device stopped answering during the write; the chip waits in its ROM loader: reconnect the device, then update it again."
expect_eq "write fault: the last line" "$said" "$(printf '%s\n' "$out" | tr -d '\r' | sed '/^$/d' | tail -n 1)"
expect_history "write fault" "$why" update 41706
expect_eq "write fault: the history's text" "$said" "$h_text"

# Ctrl+C during a write stops the update at its next safe point: a cancel,
# recorded as one (43075), and the chip holds no tag in front of half an image.
if [ "$runner" = native ]; then
    cancel=$work/cancel
    make_program_dir "$cancel"
    "$root/scripts/make-sample-image" "$cancel/fw.bin" 2 3
    printf '[Simulator]\nTraceFile=trace.log\n[Faults]\nStallExport=MvHub_SmbusWriteFlash2\nStallAt=300\nStallMs=3000\n' \
        >"$cancel/scenario.sim"
    (cd "$cancel" && KORVIX_SIM=$cancel/scenario.sim exec ./korvix -x -f 0 -t 0 0xD4 fw.bin >"$work/cancel.out" \
        2>"$work/cancel.err") &
    interrupt_at "$!" "$cancel/trace.log" MvHub_SmbusWriteFlash2 299
    expect_eq "Ctrl+C: exit status" $((43075 & 255)) "$code"
    expect_contains "Ctrl+C: said" "stopping at the next safe point" "$(cat "$work/cancel.err")"
    expect_contains "Ctrl+C: the identifier" "Korvix: error 43075: Cancelled by the operator" "$(cat "$work/cancel.err")"
    expect_history "Ctrl+C" "$cancel" update 43075
    [ "$(grep -c '^MvHub_SmbusEraseFlash2(' "$cancel/trace.log")" = 1 ] || fail "Ctrl+C: the update was tried again"
    tag=$(od -An -tx1 -j $((0x7F00)) -N2 "$cancel/sim-state/controller.bin" | tr -d ' ')
    [ "$tag" != 55aa ] || fail "Ctrl+C: a tag in front of an unfinished image"
fi
echo PASS
