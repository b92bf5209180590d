#!/usr/bin/env bash
# Regenerates fuzz/corpus from the end-to-end cases and the examples. A seed is
# what the fuzz target takes: one option byte carrying the options of the
# case's command line (/N /T /P /M /O /B), the command file, then the case's
# first other file (an include or data file) after a "#file" line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/fuzz/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for case_file in "$root"/tests/e2e/cases/*.case; do
    awk -v dir="$work" -v tag="$(basename "$case_file" .case)" '
        function option_byte(args,    n, parts, i, letter, bits) {
            n = split(args, parts, " ")
            bits = 0
            for (i = 2; i <= n; i++) {
                letter = toupper(substr(parts[i], 2, 1))
                if (letter == "N") bits = or_bit(bits, 1)
                else if (letter == "T") bits = or_bit(bits, 2)
                else if (letter == "P") bits = or_bit(bits, 4)
                else if (letter == "M") bits = or_bit(bits, 8)
                else if (letter == "O") bits = or_bit(bits, 16)
                else if (letter == "B") bits = or_bit(bits, 32)
            }
            return 64 + bits
        }
        function or_bit(bits, bit) { return (int(bits / bit) % 2) ? bits : bits + bit }
        function finish_case(    i, main, body, other, path) {
            main = args
            sub(/ .*/, "", main)
            if (main !~ /\./) main = main ".lmo"
            body = ""
            other = ""
            for (i = 1; i <= count; i++) {
                if (names[i] == main && body == "") body = bodies[i]
                else if (other == "") other = bodies[i]
            }
            if (body != "") {
                path = dir "/" tag "-" cases
                printf "%c%s", option_byte(args), body > path
                if (other != "") printf "\n#file\n%s", other > path
                close(path)
            }
            count = 0
            args = ""
        }
        /^=== / { if (cases) finish_case(); cases++; section = ""; next }
        /^--- / {
            section = ""
            if ($2 == "args") { args = substr($0, 10); next }
            if ($2 == "file") {
                count++
                names[count] = $3
                bodies[count] = ""
                section = "file"
            }
            next
        }
        section == "file" { bodies[count] = bodies[count] $0 "\n" }
        END { if (cases) finish_case() }
    ' "$case_file"
done
for example in "$root"/examples/*/*.lmo; do
    other="$(find "$(dirname "$example")" -maxdepth 1 -type f ! -name '*.lmo' | sort | head -n 1)"
    {
        printf '@'
        cat "$example"
        if [ -n "$other" ]; then printf '\n#file\n'; cat "$other"; fi
    } > "$work/example-$(basename "$example" .lmo)"
done

rm -rf "$out"
mkdir -p "$out"
for seed in "$work"/*; do
    cp "$seed" "$out/$(sha1sum "$seed" | cut -c1-40)"
done
echo "$(ls "$out" | wc -l) seeds in fuzz/corpus"
