#!/usr/bin/env bash
# The hub library calls of every command-line operation, bus type and recorded
# fault, compared with the recorded ones: a change of the flows' structure must
# not change what they say to the libraries. After a deliberate change of
# behaviour, record anew:
#   scripts/trace-check --digest build/linux/bin tests/e2e/golden/traces
. "$(dirname "$0")/lib.sh" "$@"
[ "$runner" = native ] || exit 77
"$root/scripts/trace-check" --digest "$bindir" "$work/traces" "$e2e_dir/golden/traces"
# A fault written where the simulator does not take it as one ends as the
# clean run: the recording refuses such a case.
if KORVIX_TRACE_CHECK_MISPLACE=1 "$root/scripts/trace-check" --only fault-erase "$bindir" "$work/misplaced" \
    2>"$work/misplaced.err"; then
    fail "a fault line outside [Faults] was recorded as a fault case"
fi
grep -q "fault-erase ends as the same command without its fault" "$work/misplaced.err" ||
    fail "the misplaced fault was refused for another reason: $(cat "$work/misplaced.err")"
echo PASS
