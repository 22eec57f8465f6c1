#!/usr/bin/env bash
# Korvix.com, the console companion, run as a user types "Korvix" in cmd.exe:
# the bare name finds Korvix.com, which runs Korvix.exe with the same line and
# handles and hands back its whole exit code. (Wine's cmd waits even for a GUI
# program and Wine gives it the Unix output; what only real Windows shows is in
# docs/usage.md.)
. "$(dirname "$0")/lib.sh" "$@"
[ "$runner" = wine ] || { echo "SKIP: Windows only"; exit 77; }

dir=$work/prog
make_program_dir "$dir"
cp "$bindir/Korvix.com" "$dir/"
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 4

# Banner first, then the result lines, then the exit code.
run_line "$dir" "-x -f 0 -t 0 0xD4 fw.bin" Korvix
expect_eq "update exit code ($out)" 0 "$code"
banner=$'\r\nHalvora Korvix tool, [version 1.79]\r\n'
expect_contains "banner" "$banner" "$out"
[ "${out:0:${#banner}}" = "$banner" ] || fail "output does not begin with the banner: [$out]"
rest=${out#*Load firmware binary file success.}
[ "$rest" != "$out" ] || fail "no load line: [$out]"
expect_contains "success after load" "Update flash success." "$rest"
run_line "$dir" "-v -t 0 0xD4" Korvix
expect_eq "version exit code" 0 "$code"
expect_contains "version" "Current FwVersion is (3.4)!" "$out"

# The whole identifier arrives, not 8 bits of it.
run_line "$dir" "-p -t 1" Korvix
expect_eq "status on bus type 1" 41500 "$code"
run_line "$dir" "-x -f 0 -t 0 0xD4 missing.bin" Korvix
expect_eq "missing file" 41701 "$code"
expect_contains "missing file line" "Invalid Firmware File path" "$out"

# A quoted path with blanks goes through the companion unchanged.
mkdir -p "$dir/My Firmware"
"$root/scripts/make-sample-image" "$dir/My Firmware/new fw.bin" 3 6
rm -rf "$dir/sim-state"
run_line "$dir" "-x -f 0 -t 0 0xD4 \"My Firmware\\new fw.bin\"" Korvix
expect_eq "quoted path through Korvix.com ($out)" 0 "$code"
cmp -s -n 32768 "$dir/My Firmware/new fw.bin" "$dir/sim-state/controller.bin" || fail "quoted path: image not in flash"

# Redirected output keeps working through the companion.
run_line "$dir" "-v -t 0 0xD4 > redirected.txt" Korvix
expect_eq "redirected exit code" 0 "$code"
expect_contains "redirected output" "Current FwVersion is (3.6)!" "$(cat "$dir/redirected.txt")"

# It was Korvix.com that ran: without Korvix.exe beside it, it says so and fails.
rm "$dir/Korvix.exe"
run_line "$dir" "-v -t 0 0xD4" Korvix
[ "$code" != 0 ] || fail "Korvix.com without Korvix.exe ended 0"
expect_contains "companion alone" "Korvix.com: cannot start" "$(cd "$dir" && wine cmd /c "Korvix -v -t 0 0xD4" 2>&1)"
echo PASS
