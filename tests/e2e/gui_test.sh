#!/usr/bin/env bash
# The Windows dialogs under Wine on an X display, with dialog_driver.exe in
# the user's place: dialog mode opens and closes (after one box when a
# settings file was read only in part), and the flash size
# question of a flash read in command-line mode (OK, Cancel, refused entries).
# Without a display there is nothing to click: the test is skipped (77).
if [ "$1" != wine ] || [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: needs the Windows build and an X display"
    exit 77
fi
. "$(dirname "$0")/lib.sh" "$@"

. "$(dirname "$0")/gui_lib.sh"
size_caption="Please input flash size"
size_edit=1811
size_ok=1775
size_cancel=1812

close_extra() {
    timeout 30 wine "$driver" --wait 1 answer "$size_caption" "$size_edit" 0 "$size_cancel" </dev/null >/dev/null 2>&1 || true
}

read_files() { # dir: the names of what a read left, in any case
    find "$1" -maxdepth 1 -iname flash.bin -printf '%f\n'
}

# Dialog mode: an empty command line opens the main dialog; closing it ends
# the program with nothing reported.
dir=$work/dialog
make_program_dir "$dir"
start_korvix "$dir"
# No dialog at all usually means the prefix's wineserver was started
# without this DISPLAY: it cannot open windows (wineserver -k, then retry).
drive "main dialog" close "$main_caption"
finish_korvix
expect_eq "dialog mode exit code" 0 "$code"

# An IC setting file read only in part (a TAB-indented line): one box names
# it, its line and why, before the dialog opens; then the dialog runs.
dir=$work/dialog-stopped
make_program_dir "$dir"
printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\n\tFlash CodeSize=65536\r\n' >"$dir/TYPEC.ini"
start_korvix "$dir"
drive "settings box" text "Korvix" 65535
expect_contains "settings box" "TYPEC.ini was read only up to line 4, which begins with a TAB" "$driven"
drive "settings box closed" wait-close "Korvix"
drive "main dialog after the box" close "$main_caption"
finish_korvix
expect_eq "dialog mode exit code after the box" 0 "$code"

# The flash read asks for the size; the proposal comes from "Flash CodeSize",
# which no IC setting file here holds: then 256, never 0. Windows paths on the command line
# are upper-cased, so the name is given that way.
# A read without a size fails (41702) and ends with the read's own 41704.
# Cases: name | answer | button | exit code | bytes read (- = no file)
cases="
ok|32|$size_ok|0|32768
cancel|32|$size_cancel|41704|-
"
while IFS='|' read -r -u 3 name answer button want_code want_bytes; do
    [ -n "$name" ] || continue
    dir=$work/read-$name
    make_program_dir "$dir"
    start_korvix "$dir" -r 0xD4 FLASH.BIN
    drive "$name: proposal" text "$size_caption" "$size_edit"
    expect_eq "$name: proposed size" 256 "$driven"
    drive "$name: answer" answer "$size_caption" "$size_edit" "$answer" "$button"
    finish_korvix
    expect_eq "$name: exit code" "$want_code" "$code"
    if [ "$want_bytes" = - ]; then
        expect_eq "$name: files read" "" "$(read_files "$dir")"
    else
        expect_eq "$name: files read" FLASH.BIN "$(read_files "$dir")"
        expect_eq "$name: bytes read" "$want_bytes" "$(stat -c %s "$dir/FLASH.BIN")"
        cmp -s -n "$want_bytes" "$dir/FLASH.BIN" "$dir/sim-state/controller.bin" ||
            fail "$name: FLASH.BIN is not the start of the flash"
    fi
done 3<<<"$cases"

# Entries that are not a size from 1 KiB to just under 4 GiB are refused with
# one message and the question stays open; the next good answer is taken.
dir=$work/read-refused
make_program_dir "$dir"
start_korvix "$dir" -r 0xD4 FLASH.BIN
for entry in abc 99999999999 12x -5 0 4194304; do
    drive "refused [$entry]: answer" answer "$size_caption" "$size_edit" "$entry" "$size_ok" --stay
    drive "refused [$entry]: refusal message (none: the entry was taken)" text "Korvix" 0xFFFF
    expect_eq "refused [$entry]: message" "Please enter a flash size from 1 to 4194303 K Byte." "$driven"
    drive "refused [$entry]: message closed" wait-close "Korvix"
done
drive "refused: good answer" answer "$size_caption" "$size_edit" " 16" "$size_ok"
finish_korvix
expect_eq "refused: exit code" 0 "$code"
expect_eq "refused: bytes read" 16384 "$(stat -c %s "$dir/FLASH.BIN")"
cmp -s -n 16384 "$dir/FLASH.BIN" "$dir/sim-state/controller.bin" || fail "refused: FLASH.BIN is not the start of the flash"
echo PASS
