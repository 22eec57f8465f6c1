#!/usr/bin/env bash
# The hub library calls of every command-line operation, bus type and recorded
# fault, compared with the recorded ones: a change of the flows' structure must
# not change what they say to the libraries. After a deliberate change of
# behaviour, record anew:
#   scripts/trace-check --digest build/linux/bin tests/e2e/golden/traces
. "$(dirname "$0")/lib.sh" "$@"
[ "$runner" = native ] || exit 77
"$root/scripts/trace-check" --digest "$bindir" "$work/traces" "$e2e_dir/golden/traces"
echo PASS
