#!/usr/bin/env bash
# Writes a big generated command file and its Lua twin, the shape of what
# motion-capture and keyframe exporters produce: one statement a line
# (assignments with literal values, if ... else, sine calls) over a handful
# of variables, and one print at the end.
#   bench/gen_commands.sh LINES out.lmo out.lua
set -euo pipefail
lines="$1" lmo="$2" lua="$3"
awk -v n="$lines" -v lmo="$lmo" -v lua="$lua" '
BEGIN {
    nv = 16
    decl = "var"; ldecl = "local"; linit = ""
    for (i = 0; i < nv; i++) {
        decl = decl (i ? ", " : " ") "v" i
        ldecl = ldecl (i ? ", " : " ") "v" i
        linit = linit (i ? ", " : "") "0"
    }
    print decl ";" > lmo
    print ldecl " = " linit > lua
    print "local sin = math.sin" > lua
    # The declaration and the print take two lines of the count.
    for (k = 0; k < n - 2; k++) {
        a = "v" (k % nv); b = "v" ((k * 7 + 3) % nv); c = "v" ((k * 5 + 11) % nv)
        x = sprintf("%.3f", (k % 997) / 100 + 0.125)
        t = k % 4
        if (t == 0) {
            s = a " = " b " * 0.5 + " c " * 0.25 + " x ";"
            print s > lmo
            print a " = " b " * 0.5 + " c " * 0.25 + " x > lua
        } else if (t == 1) {
            print "if (" a " > " b ") " c " = " a " - " b "; else " c " = " b " - " a ";" > lmo
            print "if " a " > " b " then " c " = " a " - " b " else " c " = " b " - " a " end" > lua
        } else if (t == 2) {
            print a " = sin(" b " * " x ") * 0.5 + " c " * 0.125;" > lmo
            print a " = sin(" b " * " x " * 0.0174532925199433) * 0.5 + " c " * 0.125" > lua
        } else {
            print a " = " b " - " c " / 4 + " x ";" > lmo
            print a " = " b " - " c " / 4 + " x > lua
        }
    }
    sum = "v0"; for (i = 1; i < nv; i++) sum = sum " + v" i
    print "print(\"%.10g\\n\", " sum ");" > lmo
    print "print(string.format(\"%.10g\", " sum "))" > lua
}'
