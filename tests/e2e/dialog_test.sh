#!/usr/bin/env bash
# Dialog mode as a factory worker uses it: the real Korvix.exe under Wine on
# an X display, against the simulator, driven through its controls by id.
# Without a display there is nothing to click: the test is skipped (77).
if [ "$1" != wine ] || [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: needs the Windows build and an X display"
    exit 77
fi
. "$(dirname "$0")/lib.sh" "$@"
. "$(dirname "$0")/gui_lib.sh"

bus_type=1768
slave2=1778
fw1_checksum=1776
status_line=1788
update=1015
read_version=1775
get_status=1817
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'

# program_dir DIR [CONFIG LINES...]: the program, the simulated libraries, a
# 2.3 image as fw.bin and a config.ini of the lines given.
program_dir() {
    local dir=$1
    shift
    make_program_dir "$dir"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 2 3
    printf '%s\r\n' "[Korvix Config]" "Download File=fw.bin" "$@" >"$dir/config.ini"
}

checksum() { # file: its byte sum as the dialog shows it
    od -An -v -tu1 "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { printf "0x%08X", s % 4294967296 }'
}

flashed() { # dir: the image is the start of the controller's flash
    cmp -s -n "$(stat -c %s "$1/fw.bin")" "$1/fw.bin" "$1/sim-state/controller.bin"
}

# ---- Opening: caption, bus list, the loaded file's checksum, the two-device layout.
echo "== Opening"
dir=$work/open
program_dir "$dir"
start_korvix "$dir"
drive "caption" text "$main_caption" "$bus_type"
expect_eq "bus type shown" "SM Bus(SM bus cable)" "$driven"
drive "checksum" wait-text "$main_caption" "$fw1_checksum" "$(checksum "$dir/fw.bin")"
drive "update button" text "$main_caption" "$update"
expect_eq "update button" "Update" "$driven"
drive "second device row" state "$main_caption" "$slave2"
expect_eq "second device row shown, disabled without Dev2" "1 0 0" "$driven"
drive "get status" state "$main_caption" "$get_status"
expect_eq "no Get Status in the two-device layout" "0" "${driven%% *}"
drive "close" close "$main_caption"
finish_korvix
expect_eq "exit code after closing" 0 "$code"

# ---- One device updated on bus type 0: the success box, then the image in flash.
echo "== One device updated on bus type 0"
dir=$work/update
program_dir "$dir"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "success text" "Update Flash Code Succeed." "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "status after success" wait-text "$main_caption" "$status_line" "Status: N/A"
drive "close" close "$main_caption"
finish_korvix
expect_eq "update exit code" 0 "$code"
flashed "$dir" || fail "update: the image is not in the controller's flash"

# ---- Two devices on one bus, 0xD4 then 0xD6: both updated in turn.
echo "== Two devices on one bus"
dir=$work/two
program_dir "$dir" "Download File2=fw2.bin" "Update Dev2=1"
"$root/scripts/make-sample-image" "$dir/fw2.bin" 2 4
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "success text" "Update Flash Code Succeed." "$driven"
drive "status" text "$main_caption" "$status_line"
expect_eq "status after both" "Dev2 Update SUCCESS" "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "close" close "$main_caption"
finish_korvix
expect_eq "two devices exit code" 0 "$code"
flashed "$dir" || fail "two devices: device 1 was not updated"
cmp -s -n 32768 "$dir/fw2.bin" "$dir/sim-state/controller2.bin" || fail "two devices: device 2 was not updated"

# ---- A write fault: the failure box with its text, and the dialog usable after it.
echo "== A write fault"
dir=$work/fault
program_dir "$dir"
printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$work/fault.sim"
KORVIX_SIM=$work/fault.sim start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "failure box" text "TypeCFF" 0xFFFF
expect_eq "failure text" "Update Flash Data Fail!" "$driven"
drive "failure box closed" wait-close "TypeCFF"
drive "update usable again" wait-text "$main_caption" "$update" "Update"
drive "update state" state "$main_caption" "$update"
expect_eq "update enabled after the failure" "1 1 0" "$driven"
drive "close" close "$main_caption"
finish_korvix
expect_eq "fault exit code" 41706 "$code"

# ---- Loop mode: passes follow each other until Cancel; the count is written.
echo "== Loop mode"
dir=$work/loop
program_dir "$dir" "Loop mode=1"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "second pass" wait-text "$main_caption" "$status_line" "Loop 2"
drive "cancel" click "$main_caption" "$update"
# Cancel lands in a download (its failure box) or in the wait between passes.
timeout 30 wine "$driver" --wait 3 wait-close "TypeCFF" </dev/null >/dev/null 2>&1 || true
drive "loop stopped" wait-text "$main_caption" "$update" "Update"
drive "close" close "$main_caption"
finish_korvix
loops=$(tr -d '\r' <"$dir/config.ini" | sed -n 's/^Loop cnt=//p')
[ -n "$loops" ] || fail "loop: no Loop cnt in config.ini"

# ---- Read Version with "Write FW version" 1 writes version.txt, no box.
echo "== Read Version with Write FW version 1 writes version.txt, no box"
dir=$work/version
program_dir "$dir" "Write FW version=1"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "read version" click "$main_caption" "$read_version"
for _ in $(seq 100); do
    [ -s "$dir/version.txt" ] && break
    sleep 0.1
done
expect_eq "version.txt" "1.0" "$(cat "$dir/version.txt" 2>/dev/null)"
drive "close" close "$main_caption"
finish_korvix

# ---- Get Status on bus type 4: the status text in a box.
echo "== Get Status on bus type 4"
dir=$work/status
program_dir "$dir" "Bus Type=4"
start_korvix "$dir"
drive "get status shown" wait-state "$main_caption" "$get_status" "1 1 0"
drive "get status" click "$main_caption" "$get_status"
drive "status box" text "Korvix" 0xFFFF
expect_contains "status text" "Status is 0x11 0x1 0x1 0x3" "$driven"
expect_contains "plug direction" "Plug Direction is Obverse" "$driven"
drive "status box closed" wait-close "Korvix"
drive "close" close "$main_caption"
finish_korvix

# ---- Closing during an update: the running block ends it, the program exits,
echo "== Closing during an update"
# and the chip is on the whole new image or on no tag at all.
dir=$work/close
program_dir "$dir"
# Real waits, shortened, so that the close lands while the update runs.
KORVIX_TIME_SCALE=0.2 start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
# Past the file load step, into the download.
sleep 0.6
drive "close during update" close "$main_caption"
# Had the update already ended, its result box is still to be answered.
timeout 30 wine "$driver" --wait 2 wait-close "TypeCFF*" </dev/null >/dev/null 2>&1 || true
finish_korvix
if [ "$code" = 0 ]; then
    flashed "$dir" || fail "close: exit 0 without the image in flash"
fi

# ---- The reboot cycle of bus type 22: the first run sets the platform flag,
echo "== The reboot cycle of bus type 22"
# writes the Run value quoted and restarts; the second updates, clears the
# flag, removes the Run value and restarts again.
dir=$work/reboot
program_dir "$dir" "Bus Type=22"
timeout 60 wine reg delete "$run_key" /v Korvix /f >/dev/null 2>&1 || true
export KORVIX_RESTART_LOG=$dir/restart.log
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "restart question" text "Korvix" 0xFFFF
expect_contains "restart text" "Press OK to restart and update firmware." "$driven"
drive "restart question answered" wait-close "Korvix"
finish_korvix
expect_eq "first half: restarts" "restart" "$(tr -d '\r' <"$dir/restart.log")"
run=$(timeout 60 wine reg query "$run_key" /v Korvix 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
expect_eq "Run value" "\"$(winepath -w "$dir/Korvix.exe" 2>/dev/null)\"" "$run"
flashed "$dir" && fail "first half: the update ran before the restart"
# The platform flag: register 0xFB at port 0x72, low nibble 0xA at port 0x73.
ports=$(tr -d '\r' <"$dir/sim-state/ports.log")
expect_contains "flag register" "0x72 0xfb" "${ports,,}"
case "${ports,,}" in
*"0x73 0x"?a*) ;;
*) fail "first half: the flag was not set: [$ports]" ;;
esac

start_korvix "$dir"
drive "second half: success box" text "TypeCFF - *" 0xFFFF
expect_eq "second half: success" "Update Flash Code Succeed." "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "finish question" text "Korvix" 0xFFFF
expect_contains "finish text" "Press OK to restart and finish process." "$driven"
drive "finish question answered" wait-close "Korvix"
finish_korvix
unset KORVIX_RESTART_LOG
expect_eq "second half: restarts" "restart
restart" "$(tr -d '\r' <"$dir/restart.log")"
flashed "$dir" || fail "second half: the image is not in flash"
last73=$(tr -d '\r' <"$dir/sim-state/ports.log" | grep -i '^0x73 ' | tail -1)
case "${last73,,}" in
"0x73 0x"?0) ;;
*) fail "second half: the flag was not cleared: [$last73]" ;;
esac
if timeout 60 wine reg query "$run_key" /v Korvix >/dev/null 2>&1; then
    fail "the Run value is still there"
fi
echo PASS
