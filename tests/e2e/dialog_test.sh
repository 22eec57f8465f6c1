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
fw1_path=1772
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
# The simulator never passes for hardware.
drive "simulated caption" wait-state "$main_caption" "$update" "1 1 0"
drive "simulated caption" caption "$main_caption"
expect_eq "caption with the simulator" "Halvora Korvix 1.79 (simulated hub libraries)" "$driven"
drive "checksum" wait-text "$main_caption" "$fw1_checksum" "$(checksum "$dir/fw.bin")"
drive "update button" text "$main_caption" "$update"
expect_eq "update button" "Update" "$driven"
drive "second device row" state "$main_caption" "$slave2"
expect_eq "second device row shown, disabled without Dev2" "1 0 0" "$driven"
drive "get status" state "$main_caption" "$get_status"
expect_eq "no Get Status in the two-device layout" "0" "${driven%% *}"
# The keyboard: the focus starts on the bus list, and Tab reaches the
# read-only path and checksum fields on its way round.
drive "first focus" focus "$main_caption"
expect_eq "the focus starts on the bus list" "$bus_type" "$driven"
tabbed=""
for _ in $(seq 30); do
    drive "tab" tab "$main_caption"
    tabbed="$tabbed ${driven%$'\r'}"
    [ "${driven%$'\r'}" = "$bus_type" ] && break
done
case " $tabbed " in *" $fw1_path "*"$fw1_checksum "*) ;; *) fail "Tab never reached FW1's path and checksum [$tabbed]" ;; esac
expect_eq "Tab comes round to the bus list" "$bus_type" "${tabbed##* }"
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
# The outcome stays after the box, naming the device and its image.
drive "status after success" wait-text "$main_caption" "$status_line" "Dev1 2.3 updated"
drive "close" close "$main_caption"
finish_korvix
expect_eq "update exit code" 0 "$code"
flashed "$dir" || fail "update: the image is not in the controller's flash"

# ---- A double click on Update: its second click lands on the button that now
echo "== A double click on Update"
# reads Cancel, within the double-click time: it cancels nothing.
dir=$work/double-click
program_dir "$dir"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "double click" double-click "$main_caption" "$update"
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "double click: success text" "Update Flash Code Succeed." "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "close" close "$main_caption"
finish_korvix
expect_eq "double click: exit code" 0 "$code"
flashed "$dir" || fail "double click: the image is not in the controller's flash"
expect_history "double click" "$dir" update 0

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
# One history record per device, in order, before the box that ended the pass.
read_history "$dir"
expect_eq "two devices: records" 2 "$h_records"
expect_eq "two devices: second record" "dialog Dev2 0xD6 update 41753" "$h_mode $h_device $h_slave $h_operation $h_result"
expect_eq "two devices: second image" fw2.bin "${h_image##*\\}"

# ---- A write fault: the failure box with its text, and the dialog usable after it.
echo "== A write fault"
dir=$work/fault
program_dir "$dir"
printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$work/fault.sim"
KORVIX_SIM=$work/fault.sim start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
expect_write_fault_box
drive "update usable again" wait-text "$main_caption" "$update" "Update"
drive "update state" state "$main_caption" "$update"
expect_eq "update enabled after the failure" "1 1 0" "$driven"
drive "close" close "$main_caption"
finish_korvix
expect_eq "fault exit code" 41706 "$code"
expect_history "fault" "$dir" update 41706
expect_eq "fault: mode" dialog "$h_mode"

# ---- A history that cannot be written: said once in a box, and the updates still run.
echo "== A history that cannot be written"
dir=$work/history
program_dir "$dir"
mkdir "$dir/KorvixHistory.csv"
start_korvix "$dir"
for pass in 1 2; do
    drive "pass $pass: ready" wait-state "$main_caption" "$update" "1 1 0"
    drive "pass $pass: update" click "$main_caption" "$update"
    if [ "$pass" = 1 ]; then
        drive "history box" text "Korvix" 0xFFFF
        expect_contains "history box" "Write History File (" "$driven"
        drive "history box closed" wait-close "Korvix"
    fi
    drive "pass $pass: success box" text "TypeCFF - *" 0xFFFF
    expect_eq "pass $pass: success" "Update Flash Code Succeed." "$driven"
    drive "pass $pass: success box closed" wait-close "TypeCFF - *"
done
drive "close" close "$main_caption"
finish_korvix
expect_eq "unwritable history: exit code" 0 "$code"
flashed "$dir" || fail "unwritable history: the image is not in flash"

# ---- Loop mode: passes follow each other until Cancel; the count is written.
echo "== Loop mode"
dir=$work/loop
program_dir "$dir" "Loop mode=1"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "second pass" wait-text "$main_caption" "$status_line" "Loop 2"
# A Cancel within the double-click time of the press is that press's second
# click and is ignored; the passes here follow each other faster than that.
sleep 1
drive "cancel" click "$main_caption" "$update"
# Wherever it lands (a download, the wait between passes), a cancel is said
# as one: an information box, and the device's outcome on the status line.
drive "cancel box" text "Korvix" 0xFFFF
expect_contains "cancel text" "The update was cancelled." "$driven"
drive "cancel box closed" wait-close "Korvix"
drive "loop stopped" wait-text "$main_caption" "$update" "Update"
drive "cancelled status" text "$main_caption" "$status_line"
expect_eq "status after cancel" "Dev1 cancelled" "$driven"
drive "close" close "$main_caption"
finish_korvix
loops=$(tr -d '\r' <"$dir/config.ini" | sed -n 's/^Loop cnt=//p')
[ -n "$loops" ] || fail "loop: no Loop cnt in config.ini"

# ---- The file written is the file shown: FW1 replaced on disk after its
echo "== A file replaced on disk after it was shown"
# checksum was shown is asked about at Update (No: nothing is written; Yes: it
# is loaded again, shown and written); replaced with its old time kept, its
# bytes are not the ones shown and nothing is written.
dir=$work/replaced
program_dir "$dir"
cp "$dir/sim-state/controller.bin" "$work/replaced-old.bin" 2>/dev/null || true
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "checksum shown" wait-text "$main_caption" "$fw1_checksum" "$(checksum "$dir/fw.bin")"
touch -r "$dir/fw.bin" "$work/replaced.stamp"
stamp=$(stat -c %Y "$dir/fw.bin")
"$root/scripts/make-sample-image" "$dir/fw.bin" 2 4
touch -r "$work/replaced.stamp" "$dir/fw.bin"
drive "update, same time" click "$main_caption" "$update"
drive "refused" text "TypeCFF" 0xFFFF
expect_contains "same time, other bytes: refused" "Load File Data Fail!" "$driven"
drive "refused box closed" wait-close "TypeCFF"
flashed "$dir" && fail "replaced file: written although its bytes were not the ones shown"
drive "new checksum shown" wait-text "$main_caption" "$fw1_checksum" "$(checksum "$dir/fw.bin")"
"$root/scripts/make-sample-image" "$dir/fw.bin" 2 5
touch -d "@$((stamp + 10))" "$dir/fw.bin"
drive "update, new time" click "$main_caption" "$update"
drive "question" text "Korvix" 0xFFFF
expect_eq "the question" "FW1 changed on disk since it was chosen: load it again?" "$driven"
drive "No" click "Korvix" 7
drive "not updated" wait-text "$main_caption" "$status_line" "Dev1 not updated: FW1 changed on disk"
flashed "$dir" && fail "replaced file: written after No"
touch -d "@$((stamp + 20))" "$dir/fw.bin"
drive "update again" click "$main_caption" "$update"
drive "question again" text "Korvix" 0xFFFF
drive "Yes" click "Korvix" 6
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "after Yes" "Update Flash Code Succeed." "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "the checksum of what was written" wait-text "$main_caption" "$fw1_checksum" "$(checksum "$dir/fw.bin")"
drive "close" close "$main_caption"
finish_korvix
flashed "$dir" || fail "replaced file: the image loaded again is not the one in flash"

# ---- A Cancel while entering the ROM loader: nothing was written yet, so the
echo "== A Cancel while entering the ROM loader"
# chip goes back to the firmware it ran, and the box says so.
dir=$work/cancel-rom
program_dir "$dir"
printf '[Faults]\nStallExport=MvHub_SmbusReset2Rom2\nStallMs=3000\n' >"$work/cancel-rom.sim"
KORVIX_SIM=$work/cancel-rom.sim start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "in the ROM entry" wait-text "$main_caption" "$status_line" "entering the ROM loader"
sleep 1 # past the double-click time of the press
drive "cancel" click "$main_caption" "$update"
drive "cancel box" text "Korvix" 0xFFFF
expect_contains "ROM entry cancelled: the box" "The chip runs its previous firmware (1.0)." "$driven"
drive "cancel box closed" wait-close "Korvix"
drive "close" close "$main_caption"
finish_korvix
expect_history "ROM entry cancelled" "$dir" update 43075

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

# ---- Stray keys and empty fields start nothing.
echo "== Enter in Slave Addr starts nothing"
dir=$work/enter
program_dir "$dir"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "enter in slave addr" enter "$main_caption" 1774
sleep 1
drive "update button after Enter" text "$main_caption" "$update"
expect_eq "Enter started nothing" "Update" "$driven"
drive "status after Enter" text "$main_caption" "$status_line"
expect_eq "status after Enter" "Status: N/A" "$driven"
drive "close" close "$main_caption"
finish_korvix
flashed "$dir" && fail "Enter: the image was written"

echo "== One device with FW1 empty refuses"
dir=$work/empty
program_dir "$dir" "Bus Type=2"
# FW1 empty: "Download File" given empty after the one program_dir wrote.
printf '%s\r\n' "[Korvix Config]" "Bus Type=2" "Download File=" >"$dir/config.ini"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "refusal" text "Korvix" 0xFFFF
expect_contains "refusal text" "Please select correct FW file for Dev1 first" "$driven"
drive "refusal closed" wait-close "Korvix"
drive "close" close "$main_caption"
finish_korvix
[ -e "$dir/sim-state/controller.bin" ] && flashed "$dir" && fail "FW1 empty: an image was written"

echo "== The worker's boxes belong to the dialog"
dir=$work/owner
program_dir "$dir"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "read version" click "$main_caption" "$read_version"
drive "version box" text "Korvix" 0xFFFF
expect_eq "version text" "Current FwVersion is (1.0)!" "$driven"
# Owned by the main window: no click on it can bring it in front of the box.
drive "version box owner" owner "Korvix"
expect_eq "version box owner" "Halvora Korvix 1.79 (simulated hub libraries)" "$driven"
drive "version box closed" wait-close "Korvix"
drive "close" close "$main_caption"
finish_korvix

# ---- Progress a person can follow: with the real waits, the status line
echo "== The status line names each step and never stands still"
# names each step in turn, and the bar or the line moves at least every 2 s.
progress_bar=1773
dir=$work/steps
program_dir "$dir"
KORVIX_TIME_SCALE=1 start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
# Until the success box disables the window.
watched=$(timeout 150 wine "$driver" --wait 120 watch "$main_caption" "$status_line" "$progress_bar" \
    </dev/null 2>/dev/null | tr -d '\r') || fail "steps: the watch failed [$watched]"
drive "success box closed" wait-close "TypeCFF - *"
drive "close" close "$main_caption"
finish_korvix
expect_eq "steps: exit code" 0 "$code"
# Steps without a wait (the tag, the restart) may pass between two looks; the
# ones seen come in order, and the long ones are all seen.
all="entering the ROM loader,erasing the flash,writing the image,verifying the image,writing the tag,restarting the chip"
steps=$(printf '%s\n' "$watched" | sed -n 's/^[0-9]* [0-9]* Dev1: \([a-zA-Z ]*[a-zA-Z]\).*/\1/p' | uniq)
left=",$all,"
while IFS= read -r step; do
    [[ "$left" == *",$step,"* ]] || fail "steps: \"$step\" out of order or unknown [$watched]"
    left=${left#*",$step"}
done <<<"$steps"
for step in "entering the ROM loader" "erasing the flash" "writing the image" "verifying the image"; do
    expect_contains "steps seen" "$step" "$steps"
done
# From the first step named to the last, nothing stands still for 2 s.
gap=$(printf '%s\n' "$watched" | awk '/ Dev1: / { if (seen && $1 - last > max) max = $1 - last; last = $1; seen = 1 } END { print max + 0 }')
[ "$gap" -le 2000 ] || fail "steps: the window stood still for ${gap} ms [$watched]"
# The steps of an update say the time left of the whole job.
expect_contains "steps: the time left" "Dev1: writing the image, about " "$watched"
expect_contains "steps: the time left" "Dev1: verifying the image, about " "$watched"

# ---- One bar for a two-device job: it never moves back, Dev1 fills half of
echo "== One bar for a two-device job"
# it, and between the devices the status says what comes next.
dir=$work/bar
program_dir "$dir" "Download File2=fw2.bin" "Update Dev2=1" "Delay Between Multi Device ISP=2000"
"$root/scripts/make-sample-image" "$dir/fw2.bin" 2 4
KORVIX_TIME_SCALE=0.5 start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
watched=$(timeout 150 wine "$driver" --wait 120 watch "$main_caption" "$status_line" "$progress_bar" \
    </dev/null 2>/dev/null | tr -d '\r') || fail "bar: the watch failed [$watched]"
drive "success box closed" wait-close "TypeCFF - *"
drive "outcome" wait-text "$main_caption" "$status_line" "Dev1 2.3 updated, Dev2 2.4 updated"
drive "close" close "$main_caption"
finish_korvix
expect_eq "bar: exit code" 0 "$code"
back=$(printf '%s\n' "$watched" | awk '{ if (NR > 1 && $2 < last) print; last = $2 }')
[ -z "$back" ] || fail "bar: the bar moved back [$back] in [$watched]"
expect_contains "bar: between the devices" "Update Dev1 Success (2.3); Dev2 starts in 2 s, keep it connected" \
    "$watched"
half=$(printf '%s\n' "$watched" | awk '/Dev2 starts in/ { print $2; exit }')
expect_eq "bar: Dev1 done is half the job" 50 "$half"

# ---- Closing during an update, in its reset, erase and write: asked first,
echo "== Closing during an update"
# the window answers all along, the update stops at its next safe point and
# only then does the program end; the chip boots the old image or the whole
# new one, never a partial one. The simulated chip holds each step for 4 s.
check=$root/build/linux/bin/state_check
while IFS='|' read -r step stall; do
    dir=$work/close-$step
    program_dir "$dir"
    printf '[Faults]\n%s\nStallMs=4000\n' "${stall//;/$'\n'}" >"$work/close-$step.sim"
    KORVIX_SIM=$work/close-$step.sim KORVIX_TIME_SCALE=0.2 start_korvix "$dir"
    drive "$step: ready" wait-state "$main_caption" "$update" "1 1 0"
    cp "$dir/sim-state/controller.bin" "$work/old.bin" 2>/dev/null || true
    drive "$step: update" click "$main_caption" "$update"
    drive "$step: in the step" wait-text "$main_caption" "$status_line" "$step"
    drive "$step: answers during the step" ping "$main_caption" 200
    drive "$step: close" post-close "$main_caption"
    drive "$step: close question" text "Korvix" 0xFFFF
    expect_contains "$step: close question" "Stop the update and close Korvix?" "$driven"
    drive "$step: close confirmed (Yes)" click "Korvix" 6
    # The window may already be gone; while it is not, it answers.
    pinged=$(timeout 30 wine "$driver" --wait 1 ping "$main_caption" 200 </dev/null 2>/dev/null) || true
    case "${pinged%$'\r'}" in
    "" | [0-9] | [0-9][0-9] | 1[0-9][0-9] | 200) ;;
    *) fail "$step: the window took ${pinged}ms to answer while closing" ;;
    esac
    finish_korvix
    # A cancel is recorded as one, whichever step it stopped in.
    expect_eq "$step: exit code of a cancelled update" 43075 "$code"
    expect_history "$step: cancelled" "$dir" update 43075
    expect_eq "$step: history's text" "Cancelled by the operator. Update it again before the board is used." "$h_text"
    if [ -x "$check" ] && [ -s "$work/old.bin" ]; then
        boots=$("$check" "$dir/sim-state" controller "$work/old.bin" "$dir/fw.bin") ||
            fail "$step: the chip holds a partial image behind a tag [$boots]"
    fi
done <<'EOF_STEPS'
entering the ROM loader|StallExport=MvHub_SmbusReset2Rom2
erasing the flash|StallExport=MvHub_SmbusEraseFlash2
writing the image|StallExport=MvHub_SmbusWriteFlash2;StallAt=300
EOF_STEPS

# ---- The close question goes by itself when the update ends while it is
echo "== The close question goes when the update ends meanwhile"
# open: nothing is stopped, the result box follows, the dialog stays.
dir=$work/close-ends
program_dir "$dir"
printf '[Faults]\nStallExport=MvHub_SmbusWriteFlash2\nStallAt=300\nStallMs=3000\n' >"$work/close-ends.sim"
KORVIX_SIM=$work/close-ends.sim start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "in the write" wait-text "$main_caption" "$status_line" "writing the image"
drive "close" post-close "$main_caption"
drive "close question" text "Korvix" 0xFFFF
expect_contains "close question" "Stop the update and close Korvix?" "$driven"
# Not answered: the stalled write ends, and with it the question.
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "success after the question went" "Update Flash Code Succeed." "$driven"
if still=$(timeout 30 wine "$driver" --wait 1 text "Korvix" 0xFFFF </dev/null 2>/dev/null); then
    fail "the close question stayed after the update ended [$still]"
fi
drive "success box closed" wait-close "TypeCFF - *"
drive "the dialog stays" wait-state "$main_caption" "$update" "1 1 0"
drive "close" close "$main_caption"
finish_korvix
expect_eq "close question gone: exit code" 0 "$code"
flashed "$dir" || fail "close question gone: the update did not finish"

# ---- A locked station: the files, the bus and the flash type stay as
# config.ini names them; an image its list does not allow is refused with its
# own box, and nothing reaches the chip.
echo "== A locked station"
dir=$work/locked
program_dir "$dir" "[Station Policy]" "Locked=1" "Allowed Images=$(printf '%064d' 0)"
start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
for id in 1758 1759 "$bus_type"; do
    drive "locked control $id" state "$main_caption" "$id"
    expect_eq "locked control $id: shown, disabled" "1 0 0" "$driven"
done
drive "update" click "$main_caption" "$update"
drive "refusal box" text "TypeCFF" 0xFFFF
expect_eq "refusal text" "The image is not one this station allows." "$(printf '%s\n' "$driven" | head -n 1 | tr -d '\r')"
expect_contains "refusal: what to do" "choose an image this station allows" "$driven"
drive "refusal box closed" wait-close "TypeCFF"
drive "update usable again" wait-state "$main_caption" "$update" "1 1 0"
drive "bus type still locked" state "$main_caption" "$bus_type"
expect_eq "bus type after the refusal" "1 0 0" "$driven"
drive "close" close "$main_caption"
finish_korvix
expect_eq "locked: exit code" 43078 "$code"
expect_history "locked" "$dir" update 43078
flashed "$dir" && fail "locked: the refused image reached the flash"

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
