#!/usr/bin/env bash
# Times lumo beside the Lua 5.4 interpreter and the LuaJIT interpreter (its
# compiler off, `luajit -joff`) on the same work, and prints one markdown
# table row per workload: wall time and peak memory of each, and lumo's
# ratios to each peer.
#
# Each NAME.lmo in workloads/ has a twin NAME.lua doing the same work. Two
# more families are made at the size given: commands:N, a generated command
# file of N lines (gen_commands.sh), and frames:N, the frames workload
# writing N frame files.
#
# The three programs run in turn, RUNS times (default 5): lumo, lua5.4,
# luajit, lumo, ... so that a slow spell of a busy machine falls on all of
# them alike. Times are medians; a time ratio is the median of the ratios of
# the runs taken side by side. Peak memory is the maximum resident size that
# /usr/bin/time reports (%M), as a median too.
#
#   bench/run.sh [path/to/lumo] [workload...]
#   RUNS=9 bench/run.sh build/lumo bubble commands:100000
#
# The peers come from the system packages: apt-get install -y lua5.4 luajit
# (a missing peer shows as "-").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lumo="$(realpath "${1:-$here/../build/lumo}")"
shift || true
runs="${RUNS:-5}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$here"/workloads/*.lmo; do names+=("$(basename "$f" .lmo)"); done
    names+=(commands:10000 commands:100000 commands:1000000 frames:1000 frames:10000 frames:100000)
fi
if [ ! -x /usr/bin/time ]; then
    echo "bench/run.sh needs /usr/bin/time for peak memory: apt-get install -y time" >&2
    exit 1
fi
lua="$(command -v lua5.4 || true)"
luajit="$(command -v luajit || true)"
if [ -z "$lua" ] || [ -z "$luajit" ]; then
    echo "note: a peer is missing; install both with: apt-get install -y lua5.4 luajit" >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs one command in the work folder; appends "seconds kilobytes" to file $1.
measure() {
    local out="$1"
    shift
    local start end
    start=$EPOCHREALTIME
    if ! (cd "$work/run" && /usr/bin/time -o "$work/mem" -f "%M" "$@" >"$work/stdout" 2>&1); then
        echo "failed: $*" >&2
        cat "$work/stdout" >&2
        exit 1
    fi
    end=$EPOCHREALTIME
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') $(tail -n 1 "$work/mem")" >>"$out"
    # Frame files and listings are not kept between runs.
    find "$work/run" -mindepth 1 -delete
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The median over the runs of column $3 of file $1 divided by that of file $2.
paired_ratio() {
    [ -s "$2" ] || { echo "-"; return; }
    paste -d ' ' "$1" "$2" | awk -v c="$3" '{ d = (c == 1) ? $3 : $4; n = (c == 1) ? $1 : $2; if (d > 0) print n / d }' | median |
        awk '{ if ($1 == "-") print "-"; else printf "%.2f", $1 }'
}

column_median() { [ -s "$1" ] || { echo "-"; return; }; awk -v c="$2" '{ print $c }' "$1" | median; }
seconds() { awk -v t="$1" 'BEGIN { if (t == "-") print "-"; else printf "%.3f", t }'; }
megabytes() { awk -v k="$1" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }'; }

# Lays out workload $1 as $work/src/w.lmo and $work/src/w.lua.
prepare() {
    rm -rf "$work/src"
    mkdir -p "$work/src"
    case "$1" in
    commands:*) "$here/gen_commands.sh" "${1#commands:}" "$work/src/w.lmo" "$work/src/w.lua" ;;
    frames:*)
        local n="${1#frames:}"
        # Six digits of frame number, so that 100000 frames fit.
        sed "s/20000/$n/g; s/#####/######/g" "$here/workloads/frames.lmo" >"$work/src/w.lmo"
        sed "s/19999/$((n - 1))/; s/20000/$n/g; s/%05d/%06d/g" "$here/workloads/frames.lua" >"$work/src/w.lua"
        ;;
    *)
        cp "$here/workloads/$1.lmo" "$work/src/w.lmo"
        cp "$here/workloads/$1.lua" "$work/src/w.lua"
        ;;
    esac
}

echo "| workload | lumo s | lumo MB | lua5.4 s | lua5.4 MB | luajit -joff s | luajit MB | time ÷ lua5.4 | time ÷ luajit -joff | memory ÷ lua5.4 |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for name in "${names[@]}"; do
    prepare "$name"
    mkdir -p "$work/run"
    rm -f "$work"/t.*
    touch "$work/t.lumo" "$work/t.lua" "$work/t.jit"
    for ((i = 0; i < runs; i++)); do
        cp "$work/src/w.lmo" "$work/run/"
        measure "$work/t.lumo" "$lumo" w
        if [ -n "$lua" ]; then measure "$work/t.lua" "$lua" "$work/src/w.lua"; fi
        if [ -n "$luajit" ]; then measure "$work/t.jit" "$luajit" -joff "$work/src/w.lua"; fi
    done
    t_lumo=$(column_median "$work/t.lumo" 1) m_lumo=$(column_median "$work/t.lumo" 2)
    t_lua=$(column_median "$work/t.lua" 1) m_lua=$(column_median "$work/t.lua" 2)
    t_jit=$(column_median "$work/t.jit" 1) m_jit=$(column_median "$work/t.jit" 2)
    m_ratio="-"
    if [ "$m_lua" != "-" ]; then m_ratio=$(awk -v a="$m_lumo" -v b="$m_lua" 'BEGIN { printf "%.2f", a / b }'); fi
    echo "| $name | $(seconds "$t_lumo") | $(megabytes "$m_lumo") | $(seconds "$t_lua") | $(megabytes "$m_lua") |" \
        "$(seconds "$t_jit") | $(megabytes "$m_jit") | $(paired_ratio "$work/t.lumo" "$work/t.lua" 1) |" \
        "$(paired_ratio "$work/t.lumo" "$work/t.jit" 1) | $m_ratio |"
done
