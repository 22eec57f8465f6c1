#!/usr/bin/env bash
# Checks the release packages that scripts/package made: the exact file lists,
# the width of every binary (both installers where they belong), stripped
# binaries without a time stamp, the simulator and its training kit only in
# their folder, Windows line ends on every text and INF, the licence and
# notices, version resources (with the copyright) and manifests in both
# packages, Korvix.com's icon, and an update run by the unpacked win64 package
# under Wine with the simulated libraries copied beside it.
# usage: tests/package/package_test.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
version=$(sed -n 's/^project(Korvix VERSION \([0-9]*\)\.\([0-9]*\).*/\1.\2/p' "$root/CMakeLists.txt")
pkg=$root/build/package
work=$(mktemp -d "${TMPDIR:-/tmp}/korvix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

expected_files() { # name
    printf '%s\n' "$1/Korvix.exe" "$1/Korvix.com" "$1/README.txt" "$1/LICENSE.txt" "$1/THIRD-PARTY-NOTICES.txt" \
        "$1/Drivers/32bitrelease/MvInstaller.exe" "$1/Drivers/32bitrelease/HlvDummy.inf" \
        "$1/Drivers/32bitrelease/hvusbcspb.inf" \
        "$1/Drivers/64bitrelease/MvInstaller.exe" "$1/Drivers/64bitrelease/HlvDummy.inf" \
        "$1/Drivers/64bitrelease/hvusbcspb.inf" \
        "$1/simulator/HalHubLib.dll" "$1/simulator/VoDided.dll" "$1/simulator/iTECWMIIDll.dll" \
        "$1/simulator/README.txt" "$1/simulator/sample.bin" "$1/simulator/verify-fault.ini" | sort
}
format_of() { x86_64-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format \(.*\)/\1/p'; }

for width in 64 32; do
    name=Korvix-$version-win$width
    zip=$pkg/$name.zip
    [ -f "$zip" ] || fail "$zip is missing (run scripts/package)"
    listed=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | sort)
    [ "$listed" = "$(expected_files "$name")" ] ||
        fail "$name.zip holds [$listed], expected [$(expected_files "$name")]"
    mkdir -p "$work/$width"
    (cd "$work/$width" && cmake -E tar xf "$zip")
    dir=$work/$width/$name

    if [ "$width" = 64 ]; then own=pei-x86-64; else own=pei-i386; fi
    for f in Korvix.exe Korvix.com simulator/HalHubLib.dll simulator/VoDided.dll simulator/iTECWMIIDll.dll; do
        [ "$(format_of "$dir/$f")" = "$own" ] || fail "$name/$f is $(format_of "$dir/$f"), expected $own"
    done
    [ "$(format_of "$dir/Drivers/32bitrelease/MvInstaller.exe")" = pei-i386 ] || fail "$name: 32bitrelease installer width"
    [ "$(format_of "$dir/Drivers/64bitrelease/MvInstaller.exe")" = pei-x86-64 ] || fail "$name: 64bitrelease installer width"

    while IFS= read -r -d '' f; do
        if x86_64-w64-mingw32-objdump -h "$f" | grep -q '\.debug'; then fail "$f has debug information"; fi
        syms=$(x86_64-w64-mingw32-objdump -t "$f" | grep -c '^\[' || true)
        [ "$syms" = 0 ] || fail "$f keeps $syms symbols"
        # No time of linking or stripping in the header.
        stamp=$(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^Time\/Date[[:space:]]*\([A-Z]\)/\1/p')
        [ "$stamp" = "Thu Jan  1 00:00:00 1970" ] || fail "$f carries a time stamp: $stamp"
    done < <(find "$dir" \( -name '*.exe' -o -name '*.com' -o -name '*.dll' \) -print0)

    for t in README.txt simulator/README.txt; do
        if grep -q '@' "$dir/$t"; then fail "$name/$t has an unfilled placeholder"; fi
    done
    # Every line of every text ends in CR LF, and apart from that the texts
    # are the repository's (the READMEs get their placeholders filled).
    while read -r t source; do
        [ -s "$dir/$t" ] || fail "$name/$t is missing or empty"
        if grep -q $'[^\r]$' "$dir/$t" || grep -q '^$' "$dir/$t"; then fail "$name/$t has lines without CR LF"; fi
        [ "$source" = - ] || cmp -s <(tr -d '\r' <"$dir/$t") "$root/$source" || fail "$name/$t is not $source"
    done <<EOF
README.txt -
simulator/README.txt -
LICENSE.txt LICENSE
THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt
simulator/verify-fault.ini dist/package/verify-fault.ini
Drivers/32bitrelease/HlvDummy.inf dist/Drivers/32bitrelease/HlvDummy.inf
Drivers/32bitrelease/hvusbcspb.inf dist/Drivers/32bitrelease/hvusbcspb.inf
Drivers/64bitrelease/HlvDummy.inf dist/Drivers/64bitrelease/HlvDummy.inf
Drivers/64bitrelease/hvusbcspb.inf dist/Drivers/64bitrelease/hvusbcspb.inf
EOF
    grep -q '^Copyright (c) 2026 Korvix developers' "$dir/LICENSE.txt" || fail "$name: LICENSE.txt"
    for lib in 'GCC Runtime Library Exception' 'mingw-w64' 'winpthreads' 'Zope Public License'; do
        grep -qi "$lib" "$dir/THIRD-PARTY-NOTICES.txt" || fail "$name: no [$lib] in THIRD-PARTY-NOTICES.txt"
    done
    "$root/scripts/make-sample-image" "$work/sample-2.3.bin" 2 3
    cmp -s "$dir/simulator/sample.bin" "$work/sample-2.3.bin" || fail "$name: simulator/sample.bin is not the 2.3 sample image"
    grep -qi 'never use them on a production line' "$dir/simulator/README.txt" || fail "simulator README lacks the warning"
done

# Under Wine: resources of both packages, and an update by the unpacked win64
# package with the simulated libraries beside it.
. "$root/scripts/wine-env"
korvix_wine_env "$root/build/windows-x64"
reader=$root/build/windows-x64/bin/resource_reader.exe
[ -f "$reader" ] || fail "build windows-x64 first (resource_reader.exe)"
for width in 64 32; do
    dir=$work/$width/Korvix-$version-win$width
    info=$(cd "$dir" && wine "$reader" Korvix.exe Korvix.com 'Drivers\32bitrelease\MvInstaller.exe' \
        'Drivers\64bitrelease\MvInstaller.exe' 'simulator\HalHubLib.dll' 'simulator\VoDided.dll' \
        'simulator\iTECWMIIDll.dll' 2>/dev/null | tr -d '\r')
    for want in "FileVersion=1.79.0.0" "OriginalFilename=Korvix.exe" "OriginalFilename=Korvix.com" \
        "icons=1" "OriginalFilename=HalHubLib.dll"; do
        grep -qxF "$want" <<<"$info" || fail "win$width resources: [$want] not in [$info]"
    done
    [ "$(grep -c 'level="requireAdministrator"' <<<"$info")" = 2 ] || fail "win$width: installers without their manifest"
    grep -q 'Microsoft.Windows.Common-Controls' <<<"$info" || fail "win$width: Korvix.exe manifest"
    [ "$(grep -cxF "LegalCopyright=Copyright (c) 2026 Korvix developers" <<<"$info")" = 7 ] ||
        fail "win$width: a binary without its copyright: [$info]"
    # Korvix.exe and Korvix.com, each with the 256-pixel image.
    [ "$(grep -cxF "icon sizes=16 32 48 256" <<<"$info")" = 2 ] || fail "win$width: icons: [$info]"
    grep -q '^FileDescription=Korvix simulator of HalHubLib' <<<"$info" || fail "win$width: simulator description"
done

dir=$work/64/Korvix-$version-win64
cp "$dir"/simulator/*.dll "$dir/"
"$root/scripts/make-sample-image" "$dir/fw.bin" 3 5
export KORVIX_TIME_SCALE=0
printf '@echo off\r\nKorvix -x -f 0 -t 0 0xD4 fw.bin\r\necho KORVIX_EXIT=%%ERRORLEVEL%%\r\nKorvix -v -t 0 0xD4\r\necho KORVIX_EXIT=%%ERRORLEVEL%%\r\n' \
    >"$work/run.bat"
out=$(cd "$dir" && wine cmd /c "$(winepath -w "$work/run.bat" 2>/dev/null)" 2>/dev/null | tr -d '\r')
grep -q "Update flash success." <<<"$out" || fail "unpacked package did not update: [$out]"
grep -q "Current FwVersion is (3.5)!" <<<"$out" || fail "unpacked package: version not read back: [$out]"
# The version line ends without a line break: the marker may follow it directly.
[ "$(grep -o 'KORVIX_EXIT=[0-9-]*' <<<"$out" | tr '\n' ' ')" = "KORVIX_EXIT=0 KORVIX_EXIT=0 " ] ||
    fail "unpacked package exit codes: [$out]"
cmp -s -n 32768 "$dir/fw.bin" "$dir/sim-state/controller.bin" || fail "unpacked package: image not in flash"
echo PASS
