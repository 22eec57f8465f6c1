#!/usr/bin/env bash
# Follows the training walk-through of simulator\README.txt in the unpacked
# win64 package under Wine, as a new engineer would: every line of it that
# begins with "    > " goes, in order, into one batch file run by cmd.exe, and
# the lines the README shows under a command (except "...") must come out of
# that command in that order (fc, a stub under Wine, is checked by comparing
# the files here). The flash size question of the read is answered
# as the README says (32, OK), by dialog_driver.exe; without an X display there
# is nobody to answer it, so the test is skipped (77).
# usage: tests/package/walkthrough_test.sh [ROOT]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: the flash size question needs an X display"
    exit 77
fi
version=$(sed -n 's/^project(Korvix VERSION \([0-9]*\)\.\([0-9]*\).*/\1.\2/p' "$root/CMakeLists.txt")
zip=$root/build/package/Korvix-$version-win64.zip
driver=$root/build/windows-x64/bin/dialog_driver.exe
[ -f "$zip" ] || { echo "FAIL: $zip is missing (run scripts/package)" >&2; exit 1; }
[ -f "$driver" ] || { echo "FAIL: build windows-x64 first (dialog_driver.exe)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvix-walkthrough.XXXXXX")
batch_pid=""
cleanup() {
    if [ -n "$batch_pid" ]; then
        timeout 20 wine "$driver" --wait 1 answer "Please input flash size" 1811 0 1812 </dev/null >/dev/null 2>&1 || true
        wait "$batch_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$work" && cmake -E tar xf "$zip")
dir=$work/Korvix-$version-win64
readme=$dir/simulator/README.txt
grep -q 'proposes 256. Type 32 (the size of sample.bin) and press OK' "$readme" ||
    fail "the README no longer answers the flash size question with 32 and OK"

# The batch: each command after a marker, so its output can be told apart.
# echo leaves %ERRORLEVEL% as it is, so "echo %ERRORLEVEL%" after a marker
# still reads the command before.
python3 - "$readme" "$work/walk.bat" "$work/expected" <<'PY'
import json, sys
readme, batch, expected = sys.argv[1:4]
steps = []
for line in open(readme, encoding="ascii").read().splitlines():
    if line.startswith("    > "):
        steps.append({"command": line[6:], "want": []})
    elif steps and line.startswith("    ") and not line.startswith("     ") and line.strip() != "...":
        # Shown output is indented as the commands; explanations by 3.
        steps[-1]["want"].append(line[4:])
with open(batch, "w", newline="\r\n") as f:
    f.write("@echo off\n")
    for i, s in enumerate(steps):
        f.write(f"echo @@STEP {i}@@\n{s['command']}\n")
    f.write(f"echo @@STEP {len(steps)}@@\n")
json.dump(steps, open(expected, "w"))
print(f"{len(steps)} commands")
PY

. "$root/scripts/wine-env"
korvix_wine_env "$root/build/windows-x64"
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
unset KORVIX_SIM
export KORVIX_TIME_SCALE=0
(cd "$dir" && exec timeout 120 wine cmd /c "$(winepath -w "$work/walk.bat" 2>/dev/null)" </dev/null \
    >"$work/out.txt" 2>/dev/null) &
batch_pid=$!
proposed=$(timeout 60 wine "$driver" --wait 40 text "Please input flash size" 1811 </dev/null 2>/dev/null | tr -d '\r') ||
    fail "no flash size question: [$(cat "$work/out.txt")]"
[ "$proposed" = 256 ] || fail "the question proposes [$proposed], the README says 256"
timeout 60 wine "$driver" --wait 20 answer "Please input flash size" 1811 32 1775 </dev/null >/dev/null 2>&1 ||
    fail "could not answer the flash size question"
# The batch ends with the last command's code (41501 here): whether every
# command ran shows in the markers.
wait "$batch_pid" || true
batch_pid=""

python3 - "$work/out.txt" "$work/expected" "$dir" <<'PY'
import json, os, re, sys
out = open(sys.argv[1], encoding="utf-8", errors="replace").read().replace("\r", "")
steps = json.load(open(sys.argv[2]))
folder = sys.argv[3]


def local(path):  # a relative Windows path in the package folder, in any letter case
    here = folder
    for part in path.split("\\"):
        here = os.path.join(here, next((n for n in os.listdir(here) if n.lower() == part.lower()), part))
    return here


# Wine's fc compares nothing and says nothing: compare the files here.
for s in steps:
    if s["command"].lower().startswith("fc /b "):
        a, b = (open(local(p), "rb").read() for p in s["command"].split()[2:4])
        if a != b:
            sys.exit(f"[{s['command']}]: the files differ")
        s["want"] = []
# The version line ends without a line break: a marker may follow directly.
parts = re.split(r"@@STEP (\d+)@@\n?", out)
got = {int(parts[i]): parts[i + 1] for i in range(1, len(parts) - 1, 2)}
bad = []
for i, s in enumerate(steps):
    lines = got.get(i, "").split("\n")
    at = 0
    for want in s["want"]:
        while at < len(lines) and lines[at].rstrip() != want:
            at += 1
        if at == len(lines):
            bad.append(f"step {i} [{s['command']}]: no [{want}] in order in:\n" + got.get(i, "(no output)"))
            break
        at += 1
if len(got) != len(steps) + 1:
    bad.append(f"ran {len(got)} of {len(steps) + 1} markers:\n{out}")
if bad:
    print("\n".join(bad), file=sys.stderr)
    sys.exit(1)
print(f"{len(steps)} commands, {sum(len(s['want']) for s in steps)} lines as the README shows")
PY
echo PASS
