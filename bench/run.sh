#!/usr/bin/env bash
# Times lumo against the Lua 5.4 interpreter on the workloads in workloads/:
# each NAME.lmo has a twin NAME.lua doing the same work. Prints the best of
# three runs (user + system seconds) for each.
#   bench/run.sh [path/to/lumo] [workload...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lumo="$(realpath "${1:-$here/../build/lumo}")"
shift || true
lua="$(command -v lua5.4 || command -v lua || true)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$here"/workloads/*.lmo; do names+=("$(basename "$f" .lmo)"); done
fi

best_of_three() {  # command... ; prints the best user+sys time
    local best=""
    for _ in 1 2 3; do
        local t
        /usr/bin/time -o "$work/time" -f "%U %S" "$@" >/dev/null 2>&1
        t=$(awk '{print $1 + $2}' "$work/time")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf "%-10s %10s %10s\n" workload lumo lua
for name in "${names[@]}"; do
    cp "$here/workloads/$name.lmo" "$work/"
    t_lumo=$(cd "$work" && best_of_three "$lumo" "$name")
    t_lua="-"
    if [ -n "$lua" ]; then t_lua=$(cd "$work" && best_of_three "$lua" "$here/workloads/$name.lua"); fi
    printf "%-10s %10s %10s\n" "$name" "$t_lumo" "$t_lua"
    rm -f "$work"/*.INC "$work"/*.inc
done
