#!/usr/bin/env bash
# Every #include "..." in the sources of src/ points to its own layer or one of
# a lower rank, in the order of the table in docs/architecture.md, and every source
# file belongs to a layer.
# usage: layers_test.sh [ROOT]   (default: the checkout holding this script)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

files=$( (git ls-files --cached --others --exclude-standard src 2>/dev/null || find src -type f) |
    grep -E '\.(h|c|cpp|rc)$' | sort -u)
[ -n "$files" ] || { echo "FAIL: no sources under $root/src" >&2; exit 1; }

printf '%s\n' "$files" | LC_ALL=C awk -v table=docs/architecture.md '
function layer_of(f,    i, p, best, out) {
    best = 0; out = ""
    for (i = 1; i <= npaths; i++) {
        p = path[i]
        if ((substr(p, length(p)) == "/" && index(f, p) == 1) || f == p)
            if (length(p) > best) { best = length(p); out = i }
    }
    return out
}
function exists(f,    line, r) {
    r = (getline line < f)
    if (r >= 0) close(f)
    return r >= 0
}
# dir/../x and ./x folded, so the result can be looked up in the table.
function normal(f,    n, part, i, out, k, stack) {
    n = split(f, part, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (part[i] == "." || part[i] == "") continue
        if (part[i] == ".." && k > 0) { k--; continue }
        stack[++k] = part[i]
    }
    out = stack[1]
    for (i = 2; i <= k; i++) out = out "/" stack[i]
    return out
}
BEGIN {
    while ((getline line < table) > 0) {
        if (line ~ /<!-- layers:/) { on = 1; continue }
        if (line ~ /<!-- end of layers -->/) on = 0
        if (!on || line !~ /^\| *[0-9]+ *\|/) continue
        split(line, cell, "|")
        gsub(/ /, "", cell[3])
        n = split(cell[4], p, "`")
        for (i = 2; i <= n; i += 2) { path[++npaths] = p[i]; rank[npaths] = cell[2] + 0; name[npaths] = cell[3] }
    }
    if (npaths == 0) { print "FAIL: no layer table in " table > "/dev/stderr"; exit 2 }
}
{
    file = $0
    from = layer_of(file)
    if (from == "") { print "FAIL: " file " is in no layer of " table > "/dev/stderr"; bad++; next }
    dir = file; sub(/\/[^\/]*$/, "", dir)
    number = 0
    while ((getline line < file) > 0) {
        number++
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        inc = line; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
        # Beside the including file first, as the compiler looks; then src/.
        if (exists(dir "/" inc)) target = normal(dir "/" inc)
        else if (exists("src/" inc)) target = "src/" inc
        else continue # generated, or outside src/
        to = layer_of(target)
        if (to == "") continue # reported as a file of its own
        # Layers of one rank stand side by side: neither uses the other.
        if (rank[to] > rank[from] || (rank[to] == rank[from] && name[to] != name[from])) {
            print "FAIL: " file ":" number " (" name[from] ") includes " inc " (" name[to] "), not below it" > "/dev/stderr"
            bad++
        }
    }
    close(file)
}
END {
    if (npaths == 0) exit 2
    if (bad) { print bad " file(s) or include(s) against the layer order" > "/dev/stderr"; exit 1 }
    print "PASS"
}'
