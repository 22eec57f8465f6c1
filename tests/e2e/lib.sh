# Shared by the whole-process tests. Usage from a test script:
#   . "$(dirname "$0")/lib.sh" "$@"      (arguments: native|wine BINDIR)
# Each test gets its own program folder holding a copy of the program and of
# the hub libraries, so that config.ini, logs and simulator state stay private.
set -euo pipefail
runner=$1
bindir=$(cd "$2" && pwd)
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
trap 'rm -rf "$work"' EXIT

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

# run_tool DIR ARGS...: runs the program in DIR; sets out (standard output),
# err (standard error, native only) and code (the whole exit code).
run_tool() {
    local dir=$1
    shift
    if [ "$runner" = wine ]; then
        # cmd hands back all 32 bits of the exit code; wine's own status has 8.
        local raw
        raw=$(cd "$dir" && wine cmd /c "$program $* & echo KORVIX_EXIT=%ERRORLEVEL%" 2>/dev/null)
        code=$(printf '%s' "$raw" | sed -n 's/^KORVIX_EXIT=\([0-9-]*\).*/\1/p' | tail -1)
        out=$(printf '%s' "$raw" | sed '/^KORVIX_EXIT=/d')
        err=""
    else
        set +e
        out=$(cd "$dir" && "./$program" "$@" 2>"$work/stderr")
        code=$?
        set -e
        err=$(cat "$work/stderr")
    fi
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
