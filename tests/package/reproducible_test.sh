#!/usr/bin/env bash
# The release packages are reproducible: the same build packed twice, later,
# in another time zone and under another umask, gives byte-identical zips;
# every entry is dated SOURCE_DATE_EPOCH (by default the last commit's time),
# which changes nothing else, and the entries are in name order; each width's
# installer is the same file in both packages. Packing needs no rebuild, so this runs on any build.
# usage: tests/package/reproducible_test.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
pkg=$root/build/package
work=$(mktemp -d "${TMPDIR:-/tmp}/korvix-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
pack() { # NAME [ENV...]: scripts/package --no-build, its zips kept in NAME
    local name=$1
    shift
    (cd "$root" && env -u SOURCE_DATE_EPOCH "$@" scripts/package --no-build >/dev/null) || fail "$name: packing failed"
    mkdir -p "$work/$name"
    cp "$pkg"/*.zip "$work/$name/"
}
# check_dates NAME EPOCH: every entry of NAME's zips dated EPOCH (UTC, as zip
# keeps it: two-second steps), in name order.
check_dates() {
    python3 - "$2" "$work/$1"/*.zip <<'PY' || fail "$1: entry dates or order"
import sys, time, zipfile
epoch, zips = int(sys.argv[1]), sys.argv[2:]
want = time.gmtime(epoch - epoch % 2)[:6]
for path in zips:
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if names != sorted(names):
            sys.exit(f"{path}: entries not in name order: {names}")
        for info in z.infolist():
            if info.date_time != want:
                sys.exit(f"{path}: {info.filename} dated {info.date_time}, expected {want}")
PY
}

pack first
sleep 2 # a time of packing would now show
# The other side of the date line, and files created with other modes.
(umask 077 && pack second TZ=Pacific/Kiritimati)
for zip in "$work"/first/*.zip; do
    name=$(basename "$zip")
    a=$(sha256sum <"$zip" | cut -d' ' -f1)
    b=$(sha256sum <"$work/second/$name" | cut -d' ' -f1)
    [ "$a" = "$b" ] || fail "$name differs between two packings ($a, $b)"
    echo "$name $a"
done

commit=$(git -C "$root" log -1 --format=%ct)
check_dates first "$commit"
pack dated SOURCE_DATE_EPOCH=1700000001
check_dates dated 1700000001
# Only the dates follow it: the files are those of any other day (strip,
# for one, would write the day into every PE header).
for zip in "$work"/first/*.zip; do
    python3 - "$zip" "$work/dated/$(basename "$zip")" <<'PY' || fail "$(basename "$zip"): contents depend on SOURCE_DATE_EPOCH"
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
differ = [n for n in a.namelist() if a.read(n) != b.read(n)]
if differ or a.namelist() != b.namelist():
    sys.exit(f"differ: {differ}")
PY
done

# The installer of each width, one file in both packages.
for column in 32bitrelease 64bitrelease; do
    sums=$(for zip in "$work"/first/*.zip; do
        python3 -c 'import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = next(n for n in z.namelist() if n.endswith(sys.argv[2]))
print(hashlib.sha256(z.read(name)).hexdigest())' "$zip" "Drivers/$column/MvInstaller.exe"
    done | sort -u)
    [ "$(wc -l <<<"$sums")" = 1 ] || fail "$column/MvInstaller.exe differs between the packages: $sums"
    echo "$column/MvInstaller.exe $sums (both packages)"
done
# Leave the packages as scripts/package makes them.
pack last
echo PASS
