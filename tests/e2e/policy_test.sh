#!/usr/bin/env bash
# The station policy of config.ini on the command line: an image whose SHA-256
# is not in "Allowed Images" is refused before any library call; with "Refuse
# Downgrade" an image older than the firmware the chip runs is refused after
# the version read and nothing else; a chip in its ROM loader takes any image.
# Each refusal ends with its identifier, a red line and a history record.

korvix_cases() { # runner
    printf '%s\n' allowed-images downgrade rom-loader
}

. "$(dirname "$0")/lib.sh" "$@"

# new_dir NAME [config lines...]: a program folder with a traced scenario of
# its own (its state folder inside) and the config.ini the lines make.
new_dir() {
    local dir=$work/$1
    shift
    make_program_dir "$dir"
    printf '[Simulator]\nStateDir=%s\nTraceFile=%s\n' "$dir/state" "$dir/trace.log" >"$dir/scenario.sim"
    (($# == 0)) || printf '%s\r\n' "$@" >"$dir/config.ini"
    echo "$dir"
}

image() { # dir name major minor
    "$root/scripts/make-sample-image" "$1/$2" "$3" "$4"
}

# update DIR FILE: the update on the SM-bus cable, its trace alone in DIR/trace.log.
update() {
    rm -f "$1/trace.log"
    run_with_scenario "$1/scenario.sim" "$1" -x -f 0 -t 0 0xD4 "$2"
}

version_is() { # what dir version
    run_with_scenario "$2/scenario.sim" "$2" -v -t 0 0xD4
    expect_contains "$1: version" "Current FwVersion is ($3)!" "$out"
}

# Library calls in the last run's trace (lines that are no comment).
calls() {
    [ -f "$1/trace.log" ] || return 0
    grep -v '^#' "$1/trace.log" || true
}

expect_refused() { # what dir id text console-reason
    expect_eq "$1: exit code" "$3" "$code"
    expect_contains "$1: console" "Firmware image refused: $5" "$out"
    [ "$runner" = wine ] || expect_contains "$1: error" "Korvix: error $3: $4" "$err"
    expect_history "$1" "$2" update "$3"
    # The refusal's own text, then why and what to do.
    case $h_text in
    "$4 "?*) ;;
    *) fail "$1: history text: expected [$4 ...], got [$h_text]" ;;
    esac
}

if run_case allowed-images; then
    dir=$(new_dir allowed-images)
    image "$dir" fw.bin 2 3
    image "$dir" other.bin 2 4
    sha=$(sha256sum <"$dir/fw.bin" | cut -d' ' -f1)
    other=$(sha256sum <"$dir/other.bin" | cut -d' ' -f1)
    printf '[Station Policy]\r\nAllowed Images=%s\r\n' "$other" >"$dir/config.ini"
    update "$dir" fw.bin
    expect_refused "not listed" "$dir" 43078 "The image is not one this station allows." \
        "its SHA-256 $sha is not in Allowed Images of [Station Policy]."
    [ -z "$(calls "$dir")" ] || fail "not listed: the refused image reached the library: $(calls "$dir" | head -3)"
    version_is "not listed" "$dir" 1.0
    # Listed as an operator may type it: capitals, blanks, beside another.
    printf '[Station Policy]\r\nAllowed Images= %s , %s\r\n' "$other" "${sha^^}" >"$dir/config.ini"
    update "$dir" fw.bin
    expect_eq "listed: exit code ($out)" 0 "$code"
    expect_history "listed" "$dir" update 0
    version_is "listed" "$dir" 2.3
fi

if run_case downgrade; then
    dir=$(new_dir downgrade)
    image "$dir" v23.bin 2 3
    image "$dir" v22.bin 2 2
    image "$dir" v24.bin 2 4
    update "$dir" v23.bin
    expect_eq "first update: exit code ($out)" 0 "$code"
    printf '[Station Policy]\r\nRefuse Downgrade=1\r\n' >"$dir/config.ini"
    update "$dir" v22.bin
    expect_refused "older" "$dir" 43079 "The image is older than the firmware the chip runs." \
        "its version 2.2 is older than the 2.3 the chip runs."
    expect_eq "older: version before" 2.3 "$h_before"
    [ -n "$(calls "$dir")" ] || fail "older: no version read"
    if calls "$dir" | grep -Eq 'Reset2Rom|Erase|WriteFlash|Reset2Flash'; then
        fail "older: more than the version read reached the chip: $(calls "$dir" | grep -E 'Reset2Rom|Erase|WriteFlash|Reset2Flash' | head -3)"
    fi
    version_is "older" "$dir" 2.3
    for same_or_newer in v23.bin v24.bin; do
        update "$dir" "$same_or_newer"
        expect_eq "$same_or_newer: exit code ($out)" 0 "$code"
        expect_history "$same_or_newer" "$dir" update 0
    done
    version_is "newer" "$dir" 2.4
fi

if run_case rom-loader; then
    # A flash without a tag: the chip waits in its ROM loader.
    dir=$(new_dir rom-loader)
    head -c $((256 * 1024)) /dev/zero | tr '\0' '\377' >"$dir/blank.bin"
    printf 'Flash=%s\n' "$dir/blank.bin" >>"$dir/scenario.sim"
    image "$dir" v01.bin 0 1
    printf '[Station Policy]\r\nRefuse Downgrade=1\r\n' >"$dir/config.ini"
    update "$dir" v01.bin
    expect_eq "rom loader: exit code ($out)" 0 "$code"
    expect_history "rom loader" "$dir" update 0
    expect_eq "rom loader: version before" "ROM code" "$h_before"
    version_is "rom loader" "$dir" 0.1
fi
