#!/usr/bin/env bash
# Paths on the command line: a quoted path with blanks is one operand, text
# inside quotes is never an option, and a relative firmware path names the
# same file for the check and for the update, wherever the tool was started.
. "$(dirname "$0")/lib.sh" "$@"

dir=$work/prog
make_program_dir "$dir"
if [ "$runner" = wine ]; then sep='\'; else sep=/; fi

# A firmware path with blanks, quoted.
mkdir -p "$dir/My Firmware"
"$root/scripts/make-sample-image" "$dir/My Firmware/fw.bin" 3 7
run_line "$dir" "-x -f 0 -t 0 0xD4 \"My Firmware${sep}fw.bin\""
expect_eq "quoted path exit code ($out)" 0 "$code"
expect_contains "quoted path" "Update flash success." "$out"
cmp -s -n 32768 "$dir/My Firmware/fw.bin" "$dir/sim-state/controller.bin" || fail "quoted path: image not in flash"
run_tool "$dir" -v -t 0 0xD4
expect_contains "version after quoted path" "Current FwVersion is (3.7)!" "$out"

# The same with an absolute path (under Wine with forward slashes, which stay
# inside quotes and become backslashes for the file).
if [ "$runner" = wine ]; then abs="Z:$dir/My Firmware/fw.bin"; else abs="$dir/My Firmware/fw.bin"; fi
rm -rf "$dir/sim-state"
run_line "$dir" "-x -f 0 -t 0 0xD4 \"$abs\""
expect_eq "absolute quoted path exit code ($out)" 0 "$code"
cmp -s -n 32768 "$dir/My Firmware/fw.bin" "$dir/sim-state/controller.bin" || fail "absolute quoted path: image not in flash"

# Option text inside a quoted path stays part of the path: an update, not a flash read.
rm -rf "$dir/sim-state"
"$root/scripts/make-sample-image" "$dir/fw -r 0xD4 out.bin" 3 8
run_line "$dir" "-x -f 0 -t 0 0xD4 \"fw -r 0xD4 out.bin\""
expect_eq "option text in path exit code ($out)" 0 "$code"
expect_contains "option text in path" "Update flash success." "$out"
[ ! -e "$dir/out.bin" ] || fail "option text inside quotes ran a flash read"
cmp -s -n 32768 "$dir/fw -r 0xD4 out.bin" "$dir/sim-state/controller.bin" || fail "option text in path: image not in flash"

# The file checked is the file flashed: started from another folder that holds
# a different fw.bin, the program's own fw.bin (the one the check found) goes in.
rm -rf "$dir/sim-state"
other=$work/other
mkdir -p "$other"
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 1
"$root/scripts/make-sample-image" "$other/fw.bin" 9 9
if [ "$runner" = wine ]; then
    (cd "$other" && wine cmd /c "Z:${dir//\//\\}\\Korvix.exe -x -f 0 -t 0 0xD4 fw.bin & echo KORVIX_EXIT=%ERRORLEVEL%" \
        >"$work/other.out" 2>/dev/null) || true
    grep -q "KORVIX_EXIT=0" "$work/other.out" || fail "update from another folder: $(cat "$work/other.out")"
else
    (cd "$other" && "$dir/korvix" -x -f 0 -t 0 0xD4 fw.bin >"$work/other.out" 2>&1) ||
        fail "update from another folder: $(cat "$work/other.out")"
fi
cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/controller.bin" ||
    fail "started from another folder, a different file than the checked one was flashed"
echo PASS
