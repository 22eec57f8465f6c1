#!/usr/bin/env bash
# The update history: one record per operation on the chip, with the fields of
# the run, readable as a table; turned off or moved by config.ini; a history
# that cannot be written is said once and costs no update; two processes
# appending at once never tear a line.

korvix_cases() { # runner
    printf '%s\n' fields operations off moved unwritable two-writers
}

. "$(dirname "$0")/lib.sh" "$@"

if [ "$runner" = wine ]; then
    appender=$bindir/history_append.exe
else
    appender=$bindir/history_append
fi

# A name with a comma (and, where the file system allows one, a quote).
if [ "$runner" = wine ]; then image_name='fw, rev 2.bin'; else image_name='fw,"rev"2.bin'; fi

# The update of the image with the awkward name, quoted as a user quotes it.
update_image() { # dir
    if [ "$runner" = wine ]; then
        run_line "$1" "-x -f 0 -t 0 0xD4 \"$image_name\""
    else
        run_tool "$1" -x -f 0 -t 0 0xD4 "$image_name"
    fi
}

new_dir() { sample_program_dir "$1" "$image_name" "${@:2}"; } # name [config lines...]

if run_case fields; then
    dir=$(new_dir fields)
    before=$(date -u +%s)
    update_image "$dir"
    expect_eq "update exit code ($out)" 0 "$code"
    read_history "$dir"
    expect_eq "records" 1 "$h_records"
    expect_eq "mode" "command line" "$h_mode"
    expect_eq "bus type" 0 "$h_bus_type"
    expect_eq "bus" "SM Bus(SM bus cable)" "$h_bus"
    expect_eq "device" Dev1 "$h_device"
    expect_eq "slave address" 0xD4 "$h_slave"
    expect_eq "operation" update "$h_operation"
    # The Windows rules read the command line in capitals; the file is the same.
    expect_eq "image" "${image_name^^}" "$(basename "${h_image//\\//}" | tr '[:lower:]' '[:upper:]')"
    expect_eq "image size" "$(stat -c %s "$dir/$image_name")" "$h_size"
    expect_eq "image SHA-256" "$(sha256sum <"$dir/$image_name" | cut -d' ' -f1)" "$h_sha"
    expect_eq "version before" 1.0 "$h_before"
    expect_eq "result" 41753 "$h_result"
    expect_eq "result text" "Update Flash Code Succeed." "$h_text"
    expect_eq "tool version" 1.79.0.0 "$h_tool"
    [ -n "$h_station" ] || fail "no station"
    [[ "$h_ms" =~ ^[0-9]+$ ]] || fail "duration [$h_ms]"
    [[ "$h_time" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$ ]] || fail "time [$h_time]"
    at=$(date -u -d "${h_time%.*}" +%s)
    ((at >= before - 1 && at <= $(date -u +%s))) || fail "time $h_time is not the run's"
    [ "$runner" = wine ] || expect_eq "station" "$(hostname)" "$h_station"

    run_tool "$dir" -v -t 0 0xD4
    read_history "$dir"
    expect_eq "records after the version read" 2 "$h_records"
    expect_eq "version read" version "$h_operation"
    expect_eq "version read: the version" "2.3 2.3" "$h_before $h_after"
    expect_eq "version read: no image" "" "$h_image$h_size$h_sha"
fi

# Each operation and each way one ends, against the exit code of its run.
if run_case operations; then
    dir=$(new_dir operations)
    cp "$dir/$image_name" "$dir/fw.bin"
    head -c $((384 * 1024)) /dev/zero >"$dir/huge.bin"
    printf '[Faults]\nFailExport=MvHub_SmbusWriteFlash2\nFailAt=50\n' >"$work/write-fault.sim"
    while IFS='|' read -r -u 3 what sim operation args; do
        [ -n "$what" ] || continue
        if [ -n "$sim" ]; then
            if [ "$runner" = wine ]; then export KORVIX_SIM="Z:${work//\//\\}\\$sim"; else export KORVIX_SIM=$work/$sim; fi
        fi
        # shellcheck disable=SC2086
        run_tool "$dir" $args
        unset KORVIX_SIM
        expect_history "$what" "$dir" "$operation" "$code"
        expect_eq "$what: mode" "command line" "$h_mode"
    done 3<<'EOF_OPS'
update||update|-x -f 0 -t 0 0xD4 fw.bin
write fault|write-fault.sim|update|-x -f 0 -t 0 0xD4 fw.bin
image too large||update|-x -f 0 -t 0 0xD4 huge.bin
version||version|-v -t 0 0xD4
status on the cable||status|-p -t 0 0xD4
status on PCH SM bus||status|-p -t 3 0xD4
update over USB||update|-x -f 0 -t 1 fw.bin
update over CC||update|-x -f 0 -t 2 fw.bin
EOF_OPS
    # The USB update reads the version the chip boots afterwards.
    run_tool "$dir" -x -f 0 -t 1 fw.bin
    read_history "$dir"
    expect_eq "USB: bus" "1 USB BillBoard(C to A cable) " "$h_bus_type $h_bus $h_slave"
    rm "$dir/HalHubLib.$libext"
    run_tool "$dir" -v -t 0 0xD4
    [ "$code" != 0 ] || fail "a version read without the hub library ended with 0"
    expect_history "no hub library" "$dir" version "$code"
fi

if run_case off; then
    dir=$(new_dir off "[Korvix Log]" "History=0")
    update_image "$dir"
    expect_eq "update exit code" 0 "$code"
    [ ! -e "$dir/KorvixHistory.csv" ] || fail "History=0 still wrote a history"
fi

if run_case moved; then
    if [ "$runner" = wine ]; then name='records\line 3.csv'; else name='records/line 3.csv'; fi
    dir=$(new_dir moved "[Korvix Log]" "History File=$name")
    mkdir "$dir/records"
    run_tool "$dir" -v -t 0 0xD4
    expect_eq "version exit code" 0 "$code"
    [ -f "$dir/records/line 3.csv" ] || fail "no history at the History File path"
    [ ! -e "$dir/KorvixHistory.csv" ] || fail "a history in the default place too"
fi

# A history that cannot be written: said once, as a red line, and the update runs.
if run_case unwritable; then
    dir=$(new_dir unwritable)
    # Root writes through a read-only mode (and Wine's read-only attribute): a
    # folder in the file's place fails for anyone.
    mkdir "$dir/KorvixHistory.csv"
    update_image "$dir"
    expect_eq "update exit code with an unwritable history ($out)" 0 "$code"
    expect_contains "update console" "Update flash success." "$out"
    expect_contains "warning" "Write History File (" "$out"
    expect_eq "warnings" 1 "$(grep -c 'Write History File' <<<"$out")"
    cmp -s -n 32768 "$dir/$image_name" "$dir/sim-state/controller.bin" || fail "the update did not reach the flash"
fi

# Two processes appending 1000 records each at once: every line whole, none lost.
if run_case two-writers; then
    file=$work/two.csv
    count=1000
    if [ "$runner" = wine ]; then target=$(winepath -w "$file" 2>/dev/null); else target=$file; fi
    run_appender() {
        if [ "$runner" = wine ]; then wine "$appender" "$target" "$1" "$count"; else "$appender" "$target" "$1" "$count"; fi
    }
    run_appender A >"$work/a.out" 2>&1 &
    a=$!
    run_appender B >"$work/b.out" 2>&1 &
    b=$!
    wait "$a" || fail "writer A failed: $(cat "$work/a.out")"
    wait "$b" || fail "writer B failed: $(cat "$work/b.out")"
    python3 - "$file" "$count" <<'PY' || fail "two writers tore or lost a record"
import csv, sys
raw = open(sys.argv[1], 'rb').read()
count = int(sys.argv[2])
assert raw.startswith(b'\xef\xbb\xbf') and raw.count(b'\xef\xbb\xbf') == 1, 'byte-order marks'
text = raw[3:].decode('utf-8')
rows = list(csv.reader(text.splitlines(keepends=True)))
assert rows[0][0] == 'Time (UTC)', rows[0]
seen = {'A': [], 'B': []}
for r in rows[1:]:
    assert len(r) == 17, r
    assert r[9] == 'C:\\firmware\\board "A", rev %s%s.bin' % (r[8], 'x' * 200), r
    seen[r[1]].append(int(r[8]))
for writer, numbers in seen.items():
    assert numbers == list(range(count)), (writer, len(numbers))
assert text.count('\r\n') == 2 * count + 1
PY
fi
