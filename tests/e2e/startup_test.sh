#!/usr/bin/env bash
# Start-up and exit: the configuration file and the IC setting file are read
# from the program folder, "Ini Name" is written back at exit, the banner is
# written in command-line mode, and a configuration file that could not be
# read to its end is never overwritten and is named on the console, and an
# ANSI one whose values did not change keeps its bytes.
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
# ... and the console says which file stopped where, and why.
expect_contains "stopped config named" "config.ini was read only up to line 2, which begins with a TAB" "$out"

# An IC setting file saved as "Unicode" with a TAB-indented line: read as its
# text up to that line, which the console names.
dir=$work/stopped-ic
make_program_dir "$dir"
{
    printf '\377\376'
    printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\n[Vendor Info M1]\r\n\tFlash CodeSize=65536\r\n' |
        iconv -f ASCII -t UTF-16LE
} >"$dir/TYPEC.ini"
run_tool "$dir" -?
expect_eq "exit code with a stopped IC setting file" 0 "$code"
expect_contains "stopped IC setting file named" "TYPEC.ini was read only up to line 5, which begins with a TAB" "$out"

# An ANSI config.ini whose values the run leaves as they are keeps every byte,
# those that would read as UTF-8 too.
dir=$work/ansi
make_program_dir "$dir"
printf ';Einstellungen f\374r Linie 3\r\n[Korvix Config]\r\nIni Name=\r\nDownload File=C:\\Fw\\Pr\374fung.bin\r\n#kommentar\r\n\r\n[S\310\r\nMC k=\177\177]\357\273\277\r\r\nj8{\r\n' >"$dir/config.ini"
cp "$dir/config.ini" "$work/ansi.orig"
run_tool "$dir" -?
expect_eq "exit code with an ANSI config" 0 "$code"
cmp -s "$dir/config.ini" "$work/ansi.orig" || fail "an unchanged ANSI config.ini was rewritten: $(od -c "$dir/config.ini" | head)"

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
