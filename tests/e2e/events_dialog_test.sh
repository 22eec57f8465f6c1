#!/usr/bin/env bash
# The events of the dialog: the real Korvix.exe under Wine on an X display,
# driven through its controls. A two-device pass is one job (Dev2's progress
# is the bar's second half); every operation has one start and one end, each
# end as the history records it, and a failure's end is the exit code.
# Without a display there is nothing to click: the test is skipped (77).
if [ "$1" != wine ] || [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: needs the Windows build and an X display"
    exit 77
fi
. "$(dirname "$0")/lib.sh" "$@"
. "$(dirname "$0")/gui_lib.sh"

update=1015
check=$e2e_dir/events_check.py

program_dir() { # dir [config lines...]
    local dir=$1
    shift
    make_program_dir "$dir"
    "$root/scripts/make-sample-image" "$dir/fw.bin" 2 3
    printf '%s\r\n' "[Korvix Config]" "Download File=fw.bin" "$@" >"$dir/config.ini"
}

echo "== Two devices"
dir=$work/two
program_dir "$dir" "Download File2=fw2.bin" "Update Dev2=1"
"$root/scripts/make-sample-image" "$dir/fw2.bin" 2 4
KORVIX_EVENTS="Z:${work//\//\\}\\two.jsonl" start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
drive "success box" text "TypeCFF - *" 0xFFFF
expect_eq "success text" "Update Flash Code Succeed." "$driven"
drive "success box closed" wait-close "TypeCFF - *"
drive "close" close "$main_caption"
finish_korvix
expect_eq "two devices: exit code" 0 "$code"
python3 "$check" "$work/two.jsonl" "$dir/KorvixHistory.csv" 0 0 >/dev/null 2>"$work/check.err" ||
    fail "two devices: $(cat "$work/check.err")"
python3 - "$work/two.jsonl" <<'PY' || fail "two devices: not one job"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
starts = [e for e in events if e['event'] == 'start']
assert [(s['mode'], s['device'], s['slave_address'], s['job_device'], s['job_devices']) for s in starts] == [
    ('dialog', 'Dev1', '0xD4', 1, 2), ('dialog', 'Dev2', '0xD6', 2, 2)], starts
dev2 = [e['percent'] for e in events if e['event'] == 'progress' and e['id'] == starts[1]['id']]
dev1 = [e['percent'] for e in events if e['event'] == 'progress' and e['id'] == starts[0]['id']]
assert dev1 and dev2, (dev1, dev2)
assert max(dev1) <= 50 and min(dev2) >= 50, (dev1, dev2)
assert all(s['image'].endswith(('fw.bin', 'fw2.bin')) and s['image_size'] == 32768 for s in starts), starts
PY

echo "== A write fault"
dir=$work/fault
program_dir "$dir"
printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$work/fault.sim"
KORVIX_SIM="Z:${work//\//\\}\\fault.sim" KORVIX_EVENTS="Z:${work//\//\\}\\fault.jsonl" start_korvix "$dir"
drive "ready" wait-state "$main_caption" "$update" "1 1 0"
drive "update" click "$main_caption" "$update"
expect_write_fault_box
drive "update usable again" wait-text "$main_caption" "$update" "Update"
drive "close" close "$main_caption"
finish_korvix
expect_eq "fault: exit code" 41706 "$code"
python3 "$check" "$work/fault.jsonl" "$dir/KorvixHistory.csv" 41706 >/dev/null 2>"$work/check.err" ||
    fail "fault: $(cat "$work/check.err")"
echo PASS
