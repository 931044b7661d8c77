#!/usr/bin/env bash
# Copy under a real X server: the drawing's three clipboard types listed by
# xclip, the PNG and SVG valid to ImageMagick and xmllint, the VEC bytes
# those of the image. Run by CTest through xvfb-run: clipboard_smoke.sh HOST.
set -euo pipefail
host=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$host" "$work/expected.vec" > "$work/host.out" &
pid=$!
for _ in $(seq 100); do grep -q ready "$work/host.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/host.out"

targets=$(xclip -selection clipboard -t TARGETS -o)
for type in application/x-lumo-vec image/svg+xml image/png; do
  grep -qx "$type" <<< "$targets" || { echo "missing $type in: $targets"; exit 1; }
done
xclip -selection clipboard -t image/png -o > "$work/picture.png"
[[ $(identify -format '%m %w %h' "$work/picture.png") == "PNG 600 300" ]]
# The line is there: the picture is not all white.
[[ $(identify -format '%[fx:minima]' "$work/picture.png") != 1 ]]
xclip -selection clipboard -t image/svg+xml -o > "$work/drawing.svg"
xmllint --noout "$work/drawing.svg"
grep -q '<path' "$work/drawing.svg"
xclip -selection clipboard -t application/x-lumo-vec -o > "$work/pasted.vec"
cmp "$work/pasted.vec" "$work/expected.vec"
echo "clipboard: three types, PNG 600x300, SVG valid, VEC bytes equal"
