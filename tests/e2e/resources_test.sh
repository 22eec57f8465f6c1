#!/usr/bin/env bash
# Every shipped binary of the build carries a version resource; the programs
# carry their manifests (Korvix.exe and Korvix.com also the icon, with its
# 256-pixel image), the simulated libraries a description that says they are
# the simulator; every one names its copyright.
. "$(dirname "$0")/lib.sh" "$@"
[ "$runner" = wine ] || { echo "SKIP: Windows only"; exit 77; }

# resources FILE: the reader's lines for one binary, as Windows reads them.
resources() {
    (cd "$bindir" && wine resource_reader.exe "$1" 2>/dev/null | tr -d '\r')
}
expect_line() { # what line text
    grep -qxF -- "$2" <<<"$3" || fail "$1: line [$2] not in [$3]"
}

exe=$(resources Korvix.exe)
expect_line "Korvix.exe" "FileVersion=1.79.0.0" "$exe"
expect_line "Korvix.exe" "OriginalFilename=Korvix.exe" "$exe"
expect_line "Korvix.exe" "icons=1" "$exe"
expect_line "Korvix.exe" "icon sizes=16 32 48 256" "$exe"
manifest=$(grep '^manifest=' <<<"$exe")
for want in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'level="asInvoker"' \
    '>true/pm</dpiAware>' 'PerMonitorV2' '<longPathAware' '>true</longPathAware>' 'version="1.79.0.0"'; do
    expect_contains "Korvix.exe manifest" "$want" "$manifest"
done

com=$(resources Korvix.com)
expect_line "Korvix.com" "OriginalFilename=Korvix.com" "$com"
expect_line "Korvix.com" "FileVersion=1.79.0.0" "$com"
expect_contains "Korvix.com manifest" 'level="asInvoker"' "$com"
expect_line "Korvix.com" "icons=1" "$com"
expect_line "Korvix.com" "icon sizes=16 32 48 256" "$com"

inst=$(resources 'Drivers\64bitrelease\MvInstaller.exe')
expect_line "MvInstaller.exe" "OriginalFilename=MvInstaller.exe" "$inst"
expect_line "MvInstaller.exe" "FileDescription=Korvix driver installer" "$inst"
expect_contains "MvInstaller.exe manifest" 'level="requireAdministrator"' "$inst"

for lib in HalHubLib VoDided iTECWMIIDll; do
    dll=$(resources $lib.dll)
    expect_line "$lib.dll" "OriginalFilename=$lib.dll" "$dll"
    expect_line "$lib.dll" "FileVersion=1.79.0.0" "$dll"
    expect_contains "$lib.dll description" "FileDescription=Korvix simulator of $lib" "$dll"
    expect_contains "$lib.dll description" "never a production line" "$dll"
done

copyright="LegalCopyright=Copyright (c) 2026 Korvix developers"
for f in Korvix.exe Korvix.com 'Drivers\64bitrelease\MvInstaller.exe' HalHubLib.dll VoDided.dll iTECWMIIDll.dll; do
    expect_line "$f" "$copyright" "$(resources "$f")"
done

# The subsystems: Korvix.exe a window program, the companion and the installer console programs.
objdump=x86_64-w64-mingw32-objdump
subsystem() { $objdump -p "$bindir/$1" | sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p'; }
expect_eq "Korvix.exe subsystem" 00000002 "$(subsystem Korvix.exe)"
expect_eq "Korvix.com subsystem" 00000003 "$(subsystem Korvix.com)"
expect_eq "MvInstaller.exe subsystem" 00000003 "$(subsystem Drivers/64bitrelease/MvInstaller.exe)"
echo PASS
