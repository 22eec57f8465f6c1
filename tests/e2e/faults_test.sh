#!/usr/bin/env bash
# SM-bus cable updates (bus type 0) against a simulated controller whose
# transfers fail at chosen steps: the exit code names the failed step, and an
# interrupted update leaves the chip on its ROM loader or its old firmware,
# never with a tag in front of a partial image.

# Cases: name | faults (';' between keys) | exit code | console line |
#        version afterwards | flash afterwards | also under Wine
#   flash: old = untouched, new = the whole new image with its tag,
#          untagged = no tag block at 0x7F00
# The columns use the baseline's trace (tag_write, writes, tag_read), so the
# table is printed once the baseline ran.
fault_table() {
    cat <<EOF
erase|FailExport=MvHub_SmbusEraseFlash2|41705|Erase flash fail.|0.0|old|
write|FailExport=MvHub_SmbusWriteFlash2;FailAt=600|41706|Write flash fail.|0.0|untagged|
write-last-image-chunk|FailExport=MvHub_SmbusWriteFlash2;FailAt=$((tag_write - 1))|41706|Write flash fail.|0.0|untagged|
read-back|FailExport=MvHub_SmbusReadFlash2;FailAt=500|41704|Read flash fail.|0.0|untagged|
tag-write|FailExport=MvHub_SmbusWriteFlash2;FailAt=$tag_write|41915|Write Tag fail.|0.0|untagged|
tag-write-after-first-chunk|FailExport=MvHub_SmbusWriteFlash2;FailAt=$((tag_write + 1))|41915|Write Tag fail.|0.0|untagged|wine
tag-write-signature|FailExport=MvHub_SmbusWriteFlash2;FailAt=$writes|41915|Write Tag fail.|0.0|untagged|
tag-read|FailExport=MvHub_SmbusReadFlash2;FailAt=$tag_read|41915|Read Tag fail.|0.0|untagged|
compare|CorruptRead=0x1234|41709|Compare flash code with firmware fail.|0.0|untagged|
tag-corrupt-write|CorruptWrite=$((tag_at + 5))|41915|Tag verify fail.|0.0|untagged|
in-place-last-write|FailExport=MvHub_SmbusWriteFlash2;FailAt=1152;[Controller];Status13=0x04|41706|Write flash fail.|0.0|untagged|
reset-to-flash|FailExport=MvHub_SmbusReset2Flash2|41512|Update flash failed|0.0|new|
reset-to-rom|FailExport=MvHub_SmbusReset2Rom2|41512|Reset device failed|1.0|old|
no-reconnect|NoReconnect=1|41512|Reset device failed|0.0|old|wine
EOF
}

# One case per row of the table that runs here, and the two retry cases.
korvix_cases() { # runner
    # Only the names count here, before the baseline ran.
    local tag_write=0 writes=0 tag_read=0 tag_at=0
    fault_table | awk -F'|' -v runner="$1" 'NF && (runner == "native" || $7 == "wine") { print $1 }'
    [ "$1" = wine ] || printf 'retry-exhausted\nretry-capped\n'
    echo retry-recovers
}

. "$(dirname "$0")/lib.sh" "$@"

image=$work/fw.bin
"$root/scripts/make-sample-image" "$image" 2 3
image_size=$(wc -c <"$image")
tag_at=$((0x7F00))

# run_korvix DIR ARGS...: run_tool, also when the output does not end in a line
# end (the version read): cmd then appends the exit marker to its last line.
run_korvix() {
    run_tool "$@"
    if [ -z "$code" ] && [[ "$out" == *KORVIX_EXIT=* ]]; then
        code=${out##*KORVIX_EXIT=}
        code=${code%%[!0-9-]*}
        out=${out%KORVIX_EXIT=*}
    fi
}

# run_sim DIR SCENARIO ARGS...: run_tool with the simulator reading SCENARIO.
run_sim() {
    local dir=$1 scenario=$2
    shift 2
    if [ "$runner" = wine ]; then
        local win=${scenario//\//\\}
        export KORVIX_SIM="Z:$win"
    else
        export KORVIX_SIM=$scenario
    fi
    run_korvix "$dir" "$@"
    unset KORVIX_SIM
}

# scenario DIR FAULT-LINES...: a traced scenario with the given [Faults] keys,
# named so that the program does not take it for an IC setting file (*.ini).
scenario() {
    local dir=$1
    shift
    {
        printf '[Simulator]\nTraceFile=trace.log\n[Faults]\n'
        local line
        for line in "$@"; do printf '%s\n' "$line"; done
    } >"$dir/scenario.sim"
    echo "$dir/scenario.sim"
}

count_lines() { # pattern text
    printf '%s' "$2" | grep -c -- "$1" || true
}

# The version the controller reports to a plain read, without faults.
expect_version() { # what dir version
    run_korvix "$2" -v -t 0 0xD4
    expect_eq "$1: version read exit code" 0 "$code"
    expect_contains "$1: version" "Current FwVersion is ($3)!" "$out"
}

tag_bytes() { # flash file
    od -An -tx1 -j "$tag_at" -N2 "$1" | tr -d ' \n'
}

is_new_image() { # flash file
    cmp -s -n "$image_size" "$1" "$image"
}

# A program folder whose controller runs the built-in firmware 1.0; the state is
# made once and copied, so that each case starts from the same flash.
pristine=$work/pristine
make_program_dir "$pristine"
expect_version "pristine" "$pristine" "1.0"
[ "$(tag_bytes "$pristine/sim-state/controller.bin")" = 55aa ] || fail "pristine flash has no tag"

new_case() { # name
    local dir=$work/$1
    make_program_dir "$dir"
    cp "$image" "$dir/fw.bin"
    cp -r "$pristine/sim-state" "$dir/"
    echo "$dir"
}

# Successful update, traced: it shows which export calls carry the tag write
# and the tag read-back (the last write at 0x7F00 is the tag's signature unit,
# written last after the rest of the block, the image's blanked tag block being
# left out as a blank unit; the last read at 0x7F00 the tag read-back), so the
# cases below can fail exactly there.
dir=$(new_case baseline)
run_sim "$dir" "$(scenario "$dir")" -x -f 0 -t 0 0xD4 fw.bin
expect_eq "baseline exit code" 0 "$code"
expect_contains "baseline result" "Update flash success." "$out"
expect_version "baseline" "$dir" "2.3"
is_new_image "$dir/sim-state/controller.bin" || fail "baseline: flash does not hold the image"
last_block_at_tag() { # export trace
    awk -v e="$1" 'index($0, e "(") == 1 { n++; if ($0 ~ /^[^,]*, 0x7f00,/) k = n } END { if (k) print k }' "$2"
}
signature_write=$(last_block_at_tag MvHub_SmbusWriteFlash2 "$dir/trace.log")
tag_read=$(last_block_at_tag MvHub_SmbusReadFlash2 "$dir/trace.log")
writes=$(grep -c '^MvHub_SmbusWriteFlash2(' "$dir/trace.log")
[ -n "$signature_write" ] && [ -n "$tag_read" ] || fail "baseline trace: no tag write or tag read at 0x7F00"
# The tag block goes out last, its signature's 29-byte unit after the other
# eight (0x7F1D..0x7FFF): nothing is written after the signature.
[ "$writes" -eq "$signature_write" ] || fail "baseline trace: $writes writes, the signature is write $signature_write"
tag_write=$((signature_write - 8))
grep '^MvHub_SmbusWriteFlash2(' "$dir/trace.log" | sed -n "${tag_write}p" | grep -q '^[^,]*, 0x7f1d,' ||
    fail "baseline trace: the tag block does not start with its unit at 0x7F1D"

# The compare files: the image as sent (tag block blanked) and what came back,
# which differs from it only in the corrupted byte.
check_compare_files() { # dir corrupted-address
    cp "$image" "$work/ori.expected"
    head -c 256 /dev/zero | tr '\0' '\377' | dd of="$work/ori.expected" bs=1 seek="$tag_at" conv=notrunc status=none
    cmp -s "$1/ori.bin" "$work/ori.expected" || fail "compare: ori.bin is not the image as sent"
    cp "$work/ori.expected" "$work/cmp.expected"
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$work/cmp.expected" | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$work/cmp.expected" bs=1 seek="$2" conv=notrunc status=none
    cmp -s "$1/cmp.bin" "$work/cmp.expected" || fail "compare: cmp.bin is not the read-back with the flipped byte"
}

while IFS='|' read -r -u 3 name faults want_code want_line want_version want_flash on_wine; do
    [ -n "$name" ] || continue
    [ "$runner" = native ] || [ "$on_wine" = wine ] || continue
    run_case "$name" || continue
    dir=$(new_case "$name")
    IFS=';' read -ra keys <<<"$faults"
    run_sim "$dir" "$(scenario "$dir" "${keys[@]}")" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "$name: exit code" "$want_code" "$code"
    expect_history "$name" "$dir" update "$code"
    expect_contains "$name: console" "$want_line" "$out"
    expect_contains "$name: console" "Update firmware failed" "$out"
    expect_version "$name" "$dir" "$want_version"

    flash=$dir/sim-state/controller.bin
    tag=$(tag_bytes "$flash")
    case "$want_flash" in
    old) cmp -s "$flash" "$pristine/sim-state/controller.bin" || fail "$name: old firmware was touched" ;;
    new) is_new_image "$flash" || fail "$name: flash does not hold the whole new image" ;;
    untagged) [ "$tag" != 55aa ] && [ "$tag" != aa55 ] || fail "$name: tag $tag left on an unfinished image" ;;
    esac
    # Whatever the case: a tag only ever stands in front of a complete image.
    if [ "$tag" = 55aa ] || [ "$tag" = aa55 ]; then
        cmp -s "$flash" "$pristine/sim-state/controller.bin" || is_new_image "$flash" ||
            fail "$name: tag $tag in front of a partial image"
    fi

    [ "$name" != compare ] || check_compare_files "$dir" $((0x1234))

    # The interrupted chip takes a plain update afterwards.
    if [ "$runner" = native ]; then
        run_korvix "$dir" -x -f 0 -t 0 0xD4 fw.bin
        expect_eq "$name: update after the fault" 0 "$code"
        expect_version "$name: after the repeated update" "$dir" "2.3"
    fi
    # Without "Retry Cnt" the download makes one attempt.
    if [ "$name" = write ]; then
        expect_eq "write: attempts without Retry Cnt" 1 "$(grep -c '^MvHub_SmbusEraseFlash2(' "$dir/trace.log")"
    fi
done 3< <(fault_table)

# "Retry Cnt" 2 in the IC setting file: three attempts, and only the last one
# reports. Earlier attempts post nothing: when the third succeeds the exit
# code stays 0.
retry_case() { # name fail-count [retry-cnt attempts]
    local dir
    dir=$(new_case "$1")
    printf '[Korvix Config]\r\nProject Type=FLASH\r\nBus Type=SM\r\nRetry Cnt=%s\r\n' "${3:-2}" >"$dir/TYPEC.ini"
    # The device log, to read what the download decided.
    [ -z "${3:-}" ] || printf '[Korvix Log]\r\nLogCategory=2\r\n' >"$dir/config.ini"
    run_sim "$dir" "$(scenario "$dir" FailExport=MvHub_SmbusWriteFlash2 "FailCount=$2")" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "$1: attempts" "${4:-3}" "$(grep -c '^MvHub_SmbusEraseFlash2(' "$dir/trace.log")"
    retry_dir=$dir
}

if [ "$runner" = native ] && run_case retry-exhausted; then
    retry_case retry-exhausted 0
    expect_eq "retry-exhausted: exit code" 41706 "$code"
    expect_eq "retry-exhausted: write attempts" 3 "$(grep -c '^MvHub_SmbusWriteFlash2(' "$retry_dir/trace.log")"
    expect_eq "retry-exhausted: failed writes" 3 "$(count_lines 'Write flash fail\.' "$out")"
    expect_eq "retry-exhausted: final failure lines" 1 "$(count_lines 'Update flash failed' "$out")"
    last=$(printf '%s' "$out" | grep -n -e 'Write flash fail\.' -e 'Update flash failed' | tail -1)
    expect_contains "retry-exhausted: the failure comes after the last attempt" "Update flash failed" "$last"
    expect_version "retry-exhausted" "$retry_dir" "0.0"
fi

# A count that would retry a persistent fault for ever stops at 20 retries,
# and the log says so.
if [ "$runner" = native ] && run_case retry-capped; then
    retry_case retry-capped 0 2147483647 21
    expect_eq "retry-capped: exit code" 41706 "$code"
    expect_eq "retry-capped: final failure lines" 1 "$(count_lines 'Update flash failed' "$out")"
    log=$(cat "$retry_dir"/Korvix_*.log | tr -d '\000')
    expect_contains "retry-capped: log" "Retry Cnt 2147483647 capped at 20" "$log"
    expect_version "retry-capped" "$retry_dir" "0.0"
fi

if run_case retry-recovers; then
    retry_case retry-recovers 2
    expect_eq "retry-recovers: exit code" 0 "$code"
    expect_eq "retry-recovers: failed writes" 2 "$(count_lines 'Write flash fail\.' "$out")"
    expect_eq "retry-recovers: failure lines" 0 "$(count_lines 'Update flash failed' "$out")"
    expect_contains "retry-recovers: result" "Update flash success." "$out"
    expect_version "retry-recovers" "$retry_dir" "2.3"
fi

echo PASS
