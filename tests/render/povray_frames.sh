#!/bin/sh
# Renders frames 1 to 3 of examples/povray at 64x48 from the job list the
# example writes, the way its README runs it in parallel, and checks that each
# frame is a picture of its own. Needs povray; exits 77 (skipped) without it.
# Usage: povray_frames.sh LUMO_BINARY EXAMPLE_FOLDER
set -eu
lumo=$1
example=$2

if ! command -v povray >/dev/null 2>&1; then
    echo "povray is not installed (Debian package povray): test skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example/ball.lmo" "$example/keys.dat" "$example/scene.pov" "$work"
cd "$work"

"$lumo" ball /L3 > lumo.out || { cat lumo.out; exit 1; }
jobs=$(wc -l < jobs.txt)
[ "$jobs" -eq 3 ] || { echo "jobs.txt has $jobs lines, expected 3"; cat jobs.txt; exit 1; }

# Options later on povray's command line win, so appending shrinks the picture.
if ! sed 's/$/ +W64 +H48 -A/' jobs.txt | xargs -d '\n' -n 1 -P 3 sh -c > povray.out 2>&1; then
    tail -n 40 povray.out
    echo "a render failed"
    exit 1
fi

png_signature=$(printf '\211PNG')
for n in 001 002 003; do
    [ -s "ball$n.png" ] || { echo "ball$n.png was not written"; exit 1; }
    [ "$(head -c 4 "ball$n.png")" = "$png_signature" ] || { echo "ball$n.png is not a PNG"; exit 1; }
done
for pair in "001 002" "002 003" "001 003"; do
    set -- $pair
    if cmp -s "ball$1.png" "ball$2.png"; then
        echo "frames $1 and $2 rendered the same picture"
        exit 1
    fi
done
echo "3 frames rendered, all different"
