# Shared by the whole-process tests. Usage from a test script:
#   . "$(dirname "$0")/lib.sh" "$@"      (arguments: native|wine BINDIR [CASE])
# Each test gets its own program folder holding a copy of the program and of
# the hub libraries, so that config.ini, logs and simulator state stay private.
#
# A script with cases defines korvix_cases RUNNER (prints its case names, one
# a line) before it sources this file and runs each case under run_case NAME.
# "SCRIPT --cases RUNNER" lists them (CTest registers one test per case);
# a third argument runs that case alone, none runs them all.
# The bus-type facts (takes_slave, usb_bus, has_status ...), shared with the scripts.
. "$(dirname "${BASH_SOURCE[0]}")/../bus_types.sh"
if [ "${1:-}" = --cases ]; then
    korvix_cases "$2"
    exit 0
fi
set -euo pipefail
runner=$1
bindir=$(cd "$2" && pwd)
only=${3:-}
if [ -n "$only" ]; then
    # A misspelt case would run nothing and pass.
    case $'\n'$(korvix_cases "$runner")$'\n' in
    *$'\n'"$only"$'\n'*) ;;
    *)
        echo "FAIL: no case $only for $runner" >&2
        exit 1
        ;;
    esac
fi
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$e2e_dir/../.." && pwd)
export KORVIX_TIME_SCALE=0
unset KORVIX_SIM
if [ "$runner" = wine ]; then
    program=Korvix.exe
    libext=dll
    . "$root/scripts/wine-env"
    korvix_wine_env "$(dirname "$bindir")"
else
    program=korvix
    libext=so
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvix-e2e.XXXXXX")
case_ran=""
# A chosen case that ran nothing (a table that did not print) fails too.
e2e_exit() {
    local status=$?
    rm -rf "$work"
    if [ "$status" = 0 ] && [ -n "$only" ] && [ -z "$case_ran" ]; then
        echo "FAIL: case $only ran nothing" >&2
        exit 1
    fi
}
trap e2e_exit EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# make_program_dir DIR: the program and whatever hub libraries the build made.
make_program_dir() {
    mkdir -p "$1"
    cp "$bindir/$program" "$1/"
    local lib
    for lib in HalHubLib VoDided iTECWMIIDll; do
        [ -f "$bindir/$lib.$libext" ] && cp "$bindir/$lib.$libext" "$1/"
    done
    return 0
}

# sample_program_dir NAME IMAGE [config lines...]: a program folder under
# work with the sample image 2.3 as IMAGE and the config.ini the lines make;
# prints its path.
sample_program_dir() {
    local dir=$work/$1 image=$2
    shift 2
    make_program_dir "$dir"
    "$root/scripts/make-sample-image" "$dir/$image" 2 3
    (($# == 0)) || printf '%s\r\n' "$@" >"$dir/config.ini"
    echo "$dir"
}

# run_tool DIR ARGS...: runs the program in DIR; sets out (standard output),
# err (standard error, native only) and code (the whole exit code).
run_tool() {
    local dir=$1
    shift
    if [ "$runner" = wine ]; then
        # cmd hands back all 32 bits of the exit code; wine's own status has 8.
        # The marker follows the program's last byte, line end or not.
        local raw tail attempt
        for attempt in 1 2 3; do
            (cd "$dir" && wine cmd /c "$program $* & echo KORVIX_EXIT=%ERRORLEVEL%" >"$work/stdout" 2>"$work/cmd.err") || true
            raw=$(cat "$work/stdout"; printf x)
            raw=${raw%x}
            tail=${raw##*KORVIX_EXIT=}
            code=${tail%%[!0-9-]*}
            # 9009: cmd found no program to start (now and then under load);
            # the program itself never ends so. Nothing at all, not even the
            # marker: cmd did not run the line. Either start is tried again,
            # said; a program that wrote anything is never run twice.
            if [ -z "$raw" ]; then
                code=""
            elif [ "$code" != 9009 ] || [ -n "${raw%KORVIX_EXIT=*}" ]; then
                break
            fi
            echo "wine: cmd did not start $program (${code:-no output}, try $attempt): $(tr -d '\r' <"$work/cmd.err" | head -2)" >&2
            sleep 1
        done
        printf '%s' "${raw%KORVIX_EXIT=*}" >"$work/stdout"
        : >"$work/stderr"
    else
        set +e
        (cd "$dir" && "./$program" "$@" >"$work/stdout" 2>"$work/stderr")
        code=$?
        set -e
        # The exit status holds 8 bits; the whole identifier is on standard error.
        local full
        full=$(sed -n 's/^Korvix: error \([0-9]*\):.*/\1/p' "$work/stderr" | tail -1)
        if [ -n "$full" ]; then
            [ $((full & 255)) = "$code" ] || fail "exit status $code does not match identifier $full"
            code=$full
        fi
    fi
    # Read with a sentinel so that trailing line ends are kept.
    out=$(cat "$work/stdout"; printf x)
    out=${out%x}
    err=$(cat "$work/stderr")
}

# interrupt_at PID TRACE EXPORT N: once the simulator's trace holds N calls of
# EXPORT (the next one is held by StallExport), Ctrl+C (SIGINT) for the program
# PID, as an operator at the console; sets code (its exit status, 8 bits).
interrupt_at() {
    local pid=$1 trace=$2 name=$3 calls=$4 n
    for _ in $(seq 100); do
        n=$(grep -c "^$name(" "$trace" 2>/dev/null || true)
        [ "${n:-0}" -ge "$calls" ] && break
        sleep 0.1
    done
    sleep 0.5
    kill -INT "$pid"
    code=0
    wait "$pid" || code=$?
}

# run_with_scenario FILE DIR ARGS...: run_tool with the simulator reading the
# scenario FILE (KORVIX_SIM, as a Windows path under Wine).
run_with_scenario() {
    local file=$1
    shift
    if [ "$runner" = wine ]; then
        export KORVIX_SIM="Z:${file//\//\\}"
    else
        export KORVIX_SIM=$file
    fi
    run_tool "$@"
    unset KORVIX_SIM
}

# run_line DIR LINE [NAME]: runs the program (or NAME, as typed) in DIR with
# the arguments LINE as a user types them, quotes included: in a batch file under Wine (as cmd.exe reads it; the exit
# code is read on a line of its own, after the program ended), by the shell
# natively. Sets out, err and code as run_tool does.
run_line() {
    local dir=$1 line=$2 name=${3:-$program}
    if [ "$runner" = wine ]; then
        printf '@echo off\r\n%s %s\r\necho KORVIX_EXIT=%%ERRORLEVEL%%\r\n' "$name" "$line" >"$dir/korvix-run.bat"
        (cd "$dir" && wine cmd /c korvix-run.bat >"$work/stdout" 2>/dev/null) || true
        local raw
        raw=$(cat "$work/stdout"; printf x)
        raw=${raw%x}
        local tail=${raw##*KORVIX_EXIT=}
        code=${tail%%[!0-9-]*}
        printf '%s' "${raw%KORVIX_EXIT=*}" >"$work/stdout"
        : >"$work/stderr"
        out=$(cat "$work/stdout"; printf x)
        out=${out%x}
        err=""
    else
        set +e
        (cd "$dir" && eval "./$name $line" >"$work/stdout" 2>"$work/stderr")
        code=$?
        set -e
        local full
        full=$(sed -n 's/^Korvix: error \([0-9]*\):.*/\1/p' "$work/stderr" | tail -1)
        [ -z "$full" ] || code=$full
        out=$(cat "$work/stdout"; printf x)
        out=${out%x}
        err=$(cat "$work/stderr")
    fi
}

# run_case NAME: true when NAME is the chosen case, or when all cases run.
run_case() {
    [ -z "$only" ] || [ "$only" = "$1" ] || return 1
    case_ran=1
}

expect_eq() { # what expected actual
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

expect_contains() { # what needle haystack
    case "$3" in
    *"$2"*) ;;
    *) fail "$1: [$2] not found in [$3]" ;;
    esac
}

# read_history DIR: the last record of DIR's KorvixHistory.csv, read as a
# spreadsheet reads RFC 4180, into h_<column> variables; h_records counts the
# records. The file must start with the UTF-8 byte-order mark and one header.
read_history() {
    local file=$1/KorvixHistory.csv
    [ -f "$file" ] || fail "no history in $1"
    local fields
    fields=$(python3 - "$file" <<'PY'
import csv, shlex, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf'), 'no byte-order mark'
rows = list(csv.reader(raw[3:].decode('utf-8').splitlines(keepends=True)))
names = ['time', 'station', 'tool', 'mode', 'bus_type', 'bus', 'device', 'slave', 'operation', 'image',
         'size', 'sha', 'before', 'after', 'result', 'text', 'ms']
assert rows[0][0] == 'Time (UTC)' and len(rows[0]) == len(names), rows[0]
assert all(r[0] != 'Time (UTC)' for r in rows[1:]), 'a second header'
assert all(len(r) == len(names) for r in rows[1:]), 'a record of the wrong width'
print('h_records=%d' % (len(rows) - 1))
for name, value in zip(names, rows[-1] if len(rows) > 1 else [''] * len(names)):
    print('h_%s=%s' % (name, shlex.quote(value)))
PY
) || fail "the history in $1 does not read as a table"
    eval "$fields"
}

# expect_history WHAT DIR OPERATION CODE: the last record is OPERATION and ends
# as the run did: the exit code's identifier, or a success.
expect_history() {
    read_history "$2"
    expect_eq "$1: history operation" "$3" "$h_operation"
    if [ "$4" = 0 ]; then
        case $h_text in
        Success | *Succeed*) ;;
        *) fail "$1: history result [$h_result $h_text] for a success" ;;
        esac
    else
        expect_eq "$1: history result" "$4" "$h_result"
        [ -n "$h_text" ] || fail "$1: history result $h_result without its text"
    fi
}
