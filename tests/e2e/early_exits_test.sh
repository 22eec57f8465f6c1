#!/usr/bin/env bash
# The ways an operation ends early: a failure never ends with exit code 0,
# and a request that cannot work (flash type, image, a command line that
# names no operation or two, a number too large for its field) is refused
# before the chip is touched, so the chip keeps running its firmware.

# Cases: name | scenario lines ('|' inside: use ';') | arguments | exit code |
#        console line | chip afterwards | also under Wine
# The scenario lines use ';' for line breaks here and are converted below;
# CodeSize=N (CodeSizeCR=N) instead writes an IC setting file stating a flash
# of N bytes (with CR line ends). Chip afterwards: untouched, uncalled (untouched
# and not one library call: refused before the EC, a driver or the chip hears
# of it) or any.
early_exit_table() {
    cat <<'EOF'
ec-prepare-qsk-7|[Faults];FailExport=MvHub_ECSmbusBlockWrite3|-x -f 0 -t 7 0xD4 fw.bin|41511|Update firmware failed|untouched|wine
ec-prepare-brenvik-10|[Faults];FailExport=MvHub_ReadPortUCHAR;FailCount=0|-x -f 0 -t 10 0xD4 fw.bin|41511|Update firmware failed|untouched|wine
status-ec-prepare-7|[Faults];FailExport=MvHub_ECSmbusBlockWrite3|-p -t 7 0xD4|41511|Current Status is Unknown!|untouched|
status-ec-prepare-10|[Faults];FailExport=MvHub_ReadPortUCHAR;FailCount=0|-p -t 10 0xD4|41511|Current Status is Unknown!|untouched|
version-no-device|[Hub];Present=0|-v -t 0 0xD4|41511|Current FwVersion is Unknown!|untouched|
update-no-device|[Hub];Present=0|-x -f 0 -t 0 0xD4 fw.bin|41511|Update firmware failed|untouched|
update-usb-no-device|[Hub];Present=0|-x -f 0 -t 1 fw.bin|41511|Update firmware failed|untouched|
read-no-device|[Hub];Present=0|-r 0xD4 out.bin|41704||untouched|
flash-type-99||-x -f 99 -t 0 0xD4 fw.bin|41500|Flash type 99 is not supported.|untouched|wine
image-one-byte||-x -f 0 -t 0 0xD4 one.bin|41701|Firmware image refused|uncalled|wine
image-255-bytes||-x -f 0 -t 0 0xD4 b255.bin|41701|Firmware image refused|uncalled|
image-without-tag||-x -f 0 -t 0 0xD4 notag.bin|41701|Firmware image refused|uncalled|
image-without-tag-ec-switch-27||-x -f 0 -t 27 notag.bin|41701|Firmware image refused: the image has no tag block.|uncalled|
image-without-tag-ec-7||-x -f 0 -t 7 0xD4 notag.bin|41701|Firmware image refused: the image has no tag block.|uncalled|
image-part-of-a-unit||-x -f 0 -t 0 0xD4 part.bin|41701|Firmware image refused|untouched|
image-part-of-a-unit-ec-5||-x -f 0 -t 5 0xD4 part.bin|41701|Firmware image refused|uncalled|
image-past-the-address-window||-x -f 0 -t 3 0xD4 big.bin|41701|Firmware image refused|uncalled|
image-384k-bus-0||-x -f 0 -t 0 0xD4 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-384k-bus-1||-x -f 0 -t 1 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-384k-bus-2||-x -f 0 -t 2 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-384k-bus-9||-x -f 0 -t 9 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-384k-bus-27||-x -f 0 -t 27 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-larger-than-the-flash|CodeSize=16384|-x -f 0 -t 0 0xD4 fw.bin|41701|Firmware image refused|uncalled|
image-larger-than-the-flash-cr-line-ends|CodeSizeCR=65536|-x -f 0 -t 0 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
image-larger-than-the-flash-bus-1|CodeSize=65536|-x -f 0 -t 1 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
image-larger-than-the-flash-utf8-mark|CodeSizeU8BOM=65536|-x -f 0 -t 0 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
image-larger-than-the-flash-utf16le|CodeSizeU16LE=65536|-x -f 0 -t 0 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|wine
image-larger-than-the-flash-utf16be|CodeSizeU16BE=65536|-x -f 0 -t 0 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|wine
image-larger-than-the-flash-utf16le-no-mark|CodeSizeU16LEnomark=65536|-x -f 0 -t 0 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
image-larger-than-the-flash-utf16be-no-mark-cr|CodeSizeU16BEnomarkCR=65536|-x -f 0 -t 1 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
image-without-tag-ite-13||-x -f 0 -t 13 0xD4 notag.bin|41701|Firmware image refused: the image has no tag block.|uncalled|wine
image-384k-bus-13||-x -f 0 -t 13 0xD4 big384.bin|41701|Firmware image refused: the image (384 KiB) is larger than this chip's 256 KiB flash.|uncalled|
image-larger-than-the-flash-ite-13-utf16le|CodeSizeU16LE=65536|-x -f 0 -t 13 0xD4 fw128k.bin|41701|Firmware image refused: the image (128 KiB) is larger than this chip's 64 KiB flash.|uncalled|
flash-type-99-ite-13||-x -f 99 -t 13 0xD4 fw.bin|41500|Flash type 99 is not supported.|uncalled|
no-operation-missing-dash||x -f 0 -t 0 0xD4 fw.bin|41542|usage:|untouched|wine
no-operation-letter-at-the-end||-v|41542|usage:|untouched|
bus-type-256||-x -f 0 -t 256 0xD4 fw.bin|41542|Invalid bus type: 256|untouched|wine
bus-type-257||-x -f 0 -t 257 0xD4 fw.bin|41542|Invalid bus type: 257|untouched|
bus-type-minus-256||-x -f 0 -t -256 0xD4 fw.bin|41542|Invalid bus type: -256|untouched|
bus-type-abc||-x -f 0 -t abc 0xD4 fw.bin|41542|Invalid bus type: abc|untouched|
flash-type-256||-x -f 256 -t 0 0xD4 fw.bin|41542|Invalid flash type: 256|untouched|wine
slave-0x1D4||-x -f 0 -t 0 0x1D4 fw.bin|41542|Invalid slave address: 0x1D4|untouched|wine
slave-468||-x -f 0 -t 0 468 fw.bin|41542|Invalid slave address: 468|untouched|
slave-trailing-text||-x -f 0 -t 0 0xD4junk fw.bin|41542|Invalid slave address: 0xD4junk|untouched|
version-slave-0x1D4||-v -t 0 0x1D4|41542|Invalid slave address: 0x1D4|untouched|
two-operations||-x -f 0 -t 0 0xD4 fw.bin -v -t 0 0xD4|41542|Only one operation at a time.|untouched|wine
two-operations-version-first||-v -t 0 0xD4 -x -f 0 -t 0 0xD4 fw.bin|41542|Only one operation at a time.|untouched|
two-operations-option-as-path||-s 0xD4 -c a.bin|41542|Only one operation at a time.|untouched|wine
EOF
}

# One case per row that runs here, then compare-ori.bin, compare-cmp.bin and
# natively fifo.
korvix_cases() { # runner
    early_exit_table | awk -F'|' -v runner="$1" 'NF && (runner == "native" || $7 == "wine") { print $1 }'
    printf 'compare-ori.bin\ncompare-cmp.bin\n'
    [ "$1" = wine ] || printf 'compare-links\nfifo\n'
}

. "$(dirname "$0")/lib.sh" "$@"

image=$work/fw.bin
"$root/scripts/make-sample-image" "$image" 2 3

# run_sim DIR SCENARIO-LINES ARGS...: the tool with a traced simulator scenario
# whose lines are given ('|' between lines); the scenario is not named *.ini so
# that it is not taken for an IC setting file. A version read does not end its
# line, so under Wine the exit marker may follow its text.
run_sim() {
    local dir=$1 lines=$2
    shift 2
    printf '[Simulator]\nTraceFile=trace.log\n%s\n' "${lines//|/$'\n'}" >"$dir/scenario.sim"
    if [ "$runner" = wine ]; then
        local win=${dir//\//\\}
        export KORVIX_SIM="Z:$win\\scenario.sim"
    else
        export KORVIX_SIM=$dir/scenario.sim
    fi
    run_tool "$dir" "$@"
    unset KORVIX_SIM
    if [ -z "$code" ] && [[ "$out" == *KORVIX_EXIT=* ]]; then
        code=${out##*KORVIX_EXIT=}
        code=${code%%[!0-9-]*}
        out=${out%KORVIX_EXIT=*}
    fi
}

version_of() { # dir
    run_sim "$1" "" -v -t 0 0xD4
    expect_eq "version read exit code" 0 "$code"
    printf '%s' "$out" | sed -n 's/.*Current FwVersion is (\([0-9.]*\))!.*/\1/p' | head -1
}

pristine=$work/pristine
make_program_dir "$pristine"
expect_eq "pristine version" 1.0 "$(version_of "$pristine")"

new_case() { # name
    local dir=$work/$1
    make_program_dir "$dir"
    cp "$image" "$dir/fw.bin"
    cp -r "$pristine/sim-state" "$dir/"
    echo "$dir"
}

untouched() { # name dir
    cmp -s "$2/sim-state/controller.bin" "$pristine/sim-state/controller.bin" || fail "$1: the flash was touched"
    expect_eq "$1: version afterwards" 1.0 "$(version_of "$2")"
}

# Whatever the case: a failure line never comes with exit code 0.
no_silent_failure() { # name
    if printf '%s' "$out" | grep -qiE 'fail|unknown|refused|not supported'; then
        [ "$code" != 0 ] || fail "$1: failure line with exit code 0: $out"
    fi
}

# image FILE SIZE [TAG-OFFSET]: the sample pattern cut or padded to SIZE bytes,
# with a tag there; no tag block otherwise.
make_image() {
    LC_ALL=C awk -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%c", i % 251 + 1 }' >"$1"
    if [ -n "${3:-}" ]; then
        printf '\125\252' | dd of="$1" bs=1 seek=$(($3)) conv=notrunc status=none
    fi
}

# write_ic_file FORM TEXT FILE: TEXT (ASCII) as FORM says: U8BOM UTF-8 with its
# mark, U16LE / U16BE UTF-16 with its mark ("nomark": without), else as it is.
write_ic_file() {
    case $1 in
    U8BOM*) { printf '\357\273\277'; printf '%s' "$2"; } >"$3" ;;
    U16LEnomark*) printf '%s' "$2" | iconv -f ASCII -t UTF-16LE >"$3" ;;
    U16BEnomark*) printf '%s' "$2" | iconv -f ASCII -t UTF-16BE >"$3" ;;
    U16LE*) { printf '\377\376'; printf '%s' "$2" | iconv -f ASCII -t UTF-16LE; } >"$3" ;;
    U16BE*) { printf '\376\377'; printf '%s' "$2" | iconv -f ASCII -t UTF-16BE; } >"$3" ;;
    *) printf '%s' "$2" >"$3" ;;
    esac
}

while IFS='|' read -r -u 3 name lines args want_code want_line chip on_wine; do
    [ -n "$name" ] || continue
    [ "$runner" = native ] || [ "$on_wine" = wine ] || continue
    run_case "$name" || continue
    dir=$(new_case "$name")
    make_image "$dir/one.bin" 1
    make_image "$dir/b255.bin" 255
    make_image "$dir/notag.bin" 32768
    make_image "$dir/part.bin" $((0x8010)) 0x7F10
    make_image "$dir/big.bin" $((0x40100)) 0x40000
    case $args in
    *big384.bin*) make_image "$dir/big384.bin" $((0x60000)) 0x5FF00 ;;
    *fw128k.bin*) make_image "$dir/fw128k.bin" $((0x20000)) 0x1FF00 ;;
    esac
    case $lines in
    CodeSize*=*)
        # The flash size stated in the IC setting file, as a read's size question
        # leaves it, saved as an editor saves it: CodeSize[U8BOM|U16LE|U16BE][nomark][CR].
        form=${lines%%=*}
        form=${form#CodeSize}
        nl=$'\r\n'
        case $form in *CR) nl=$'\r' ;; esac
        write_ic_file "$form" "$(printf '[Korvix Config]%sProject Type=FLASH%sBus Type=SM%s[Vendor Info M1]%sFlash CodeSize=%s%s' \
            "$nl" "$nl" "$nl" "$nl" "${lines#*=}" "$nl")" "$dir/TYPEC.ini"
        lines=
        ;;
    esac
    # shellcheck disable=SC2086
    run_sim "$dir" "${lines//;/|}" $args
    expect_eq "$name: exit code" "$want_code" "$code"
    # A refused command line never loads the hub library.
    if [ "$want_code" = 41542 ] && [ -s "$dir/trace.log" ]; then
        fail "$name: the hub library was used: $(head -3 "$dir/trace.log")"
    fi
    [ -z "$want_line" ] || expect_contains "$name: console" "$want_line" "$out"
    no_silent_failure "$name"
    if [ "$chip" = uncalled ]; then
        # No export was called: no trace line, no EC port written.
        [ ! -s "$dir/trace.log" ] || fail "$name: the hub library was used: $(head -3 "$dir/trace.log")"
        untouched "$name" "$dir"
    fi
    [ "$chip" != untouched ] || untouched "$name" "$dir"
    # The refused flash type never reset the chip to its ROM loader.
    if [ "$name" = flash-type-99 ]; then
        expect_eq "flash-type-99: resets to ROM" 0 "$(grep -c '^MvHub_SmbusReset2Rom2(' "$dir/trace.log" || true)"
    fi
done 3< <(early_exit_table)

# A firmware image named like a compare file stays as it is, and a second
# update from it gives the same chip.
for name in ori.bin cmp.bin; do
    run_case "compare-$name" || continue
    dir=$(new_case "compare-$name")
    cp "$image" "$dir/$name"
    run_sim "$dir" "" -x -f 0 -t 0 0xD4 "$name"
    expect_eq "$name: exit code" 0 "$code"
    cmp -s "$dir/$name" "$image" || fail "$name: the firmware image was overwritten"
    run_sim "$dir" "" -x -f 0 -t 0 0xD4 "$name"
    expect_eq "$name: second update" 0 "$code"
    expect_eq "$name: version" 2.3 "$(version_of "$dir")"
done

# Compare files that are links to other files: the update replaces the links
# and never writes through them.
if [ "$runner" = native ] && run_case compare-links; then
    dir=$(new_case compare-links)
    printf 'keep me' >"$work/precious.bin"
    ln -s "$work/precious.bin" "$dir/cmp.bin"
    ln -s "$work/elsewhere.bin" "$dir/ori.bin"
    run_sim "$dir" "" -x -f 0 -t 0 0xD4 fw.bin
    expect_eq "compare-links: exit code" 0 "$code"
    expect_eq "compare-links: the linked file" "keep me" "$(cat "$work/precious.bin")"
    [ ! -e "$work/elsewhere.bin" ] || fail "compare-links: a file was made through the dangling link"
    for name in ori.bin cmp.bin; do
        [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ] || fail "compare-links: $name is not a plain file"
        expect_eq "compare-links: $name size" "$(wc -c <"$image")" "$(wc -c <"$dir/$name")"
    done
    expect_eq "compare-links: version" 2.3 "$(version_of "$dir")"
fi

# A firmware path naming a FIFO: refused at once instead of waiting for ever.
if [ "$runner" = native ] && run_case fifo; then
    dir=$(new_case fifo)
    mkfifo "$dir/fifo.bin"
    set +e
    (cd "$dir" && timeout 60 ./korvix -x -f 0 -t 0 0xD4 fifo.bin >"$work/stdout" 2>"$work/stderr")
    code=$?
    set -e
    [ "$code" != 124 ] || fail "fifo: the tool waited on the FIFO"
    expect_contains "fifo: identifier" "Korvix: error 41701:" "$(cat "$work/stderr")"
    untouched fifo "$dir"
fi

echo PASS
