#!/usr/bin/env bash
# The shell tests' bus-type facts (tests/bus_types.sh) are the product's table.
set -euo pipefail
. "$(dirname "$0")/../bus_types.sh"
want=$("$1")
got=$(for t in $(bus_type_numbers); do
    printf '%s %s %s %s\n' "$t" "$(takes_slave "$t" && echo slave || echo -)" \
        "$(usb_bus "$t" && echo usb || echo -)" "$(has_status "$t" && echo status || echo -)"
done)
if [ "$want" != "$got" ]; then
    echo "FAIL: tests/bus_types.sh differs from kBusTypes:" >&2
    diff <(echo "$want") <(echo "$got") >&2 || true
    exit 1
fi
echo PASS
