#!/usr/bin/env bash
# Start-up and exit: the configuration file and the IC setting file are read
# from the program folder, "Ini Name" is written back at exit, the banner is
# written in command-line mode, and a configuration file that could not be
# read to its end is never overwritten.
. "$(dirname "$0")/lib.sh" "$@"

# Two IC setting files and a configured name in lower case: the first listed
# file is used and its upper-cased name is written back.
dir=$work/twofiles
make_program_dir "$dir"
printf '[Korvix Config]\r\nIni Name=only.ini\r\nDownload File=C:\\fw\\a.bin\r\n' >"$dir/config.ini"
printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\n' >"$dir/chip.ini"
run_tool "$dir" -?
expect_eq "exit code" 0 "$code"
expect_contains "banner" $'\r\nHalvora Korvix tool, [version 1.79]\r\n' "$out"
expect_contains "usage" "usage:" "$out"
grep -q '^Ini Name=CHIP.INI' "$dir/config.ini" || fail "Ini Name not written back: $(cat "$dir/config.ini")"
grep -q 'Download File=C:\\fw\\a.bin' "$dir/config.ini" || fail "other keys lost: $(cat "$dir/config.ini")"
[ -f "$dir/HVKTypeC.log" ] || fail "no console log"

# No config.ini at all: one is created at exit with the IC setting file name.
dir=$work/fresh
make_program_dir "$dir"
run_tool "$dir" -?
expect_eq "exit code without files" 0 "$code"
[ -f "$dir/config.ini" ] || fail "config.ini not created"

# A configuration file that stops the reader (a TAB-indented line) keeps its
# bytes: the part after that line would otherwise be lost.
dir=$work/stopped
make_program_dir "$dir"
printf '[Korvix Config]\r\n\tIndented=1\r\nBus Type=3\r\n' >"$dir/config.ini"
cp "$dir/config.ini" "$work/stopped.orig"
run_tool "$dir" -?
expect_eq "exit code with a stopped config" 0 "$code"
cmp -s "$dir/config.ini" "$work/stopped.orig" || fail "config.ini that was read only in part was rewritten"

# A UTF-8 byte-order mark does not stop the reader.
dir=$work/bom
make_program_dir "$dir"
printf '\xef\xbb\xbf[Korvix Config]\r\nLoop cnt=5\r\n' >"$dir/config.ini"
run_tool "$dir" -?
grep -q '^Loop cnt=5' "$dir/config.ini" || fail "config.ini with a byte-order mark lost its keys"

# "Customize Silence=1" in the IC setting file: the command line is not read,
# so even a download of a missing file only shows the usage; the operation
# did not run, and the exit code says so. Help is still answered.
dir=$work/silenced
make_program_dir "$dir"
printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\nCustomize Silence=1\r\n' >"$dir/chip.ini"
run_tool "$dir" -x -f 0 -t 0 0xD4 missing.bin
expect_eq "silenced exit code" 41542 "$code"
expect_contains "silenced usage" "usage:" "$out"
case "$out" in *"Invalid Firmware File path"*) fail "a silenced command line was read: $out" ;; esac
run_tool "$dir" -?
expect_eq "silenced help exit code" 0 "$code"
expect_contains "silenced help" "usage:" "$out"
echo PASS
