#!/usr/bin/env bash
# The drawing on the clipboard of a real X server, as other programs see it:
# LumoW32 opens a 600 x 300 drawing at 300 dpi, Ctrl+C copies it, xclip
# lists the three types and reads each back (the PNG and the SVG checked by
# ImageMagick and xmllint, the SVG's size 50.8 x 25.4 mm, which is the
# server item's extent of 5080 x 2540 in 0.01 mm; the VEC bytes load as the
# same image); then VEC bytes offered by xclip are pasted with Ctrl+V into a
# new document, and a Ctrl drag out of the view drops one more.
#
#   scripts/gui-smoke-clipboard.sh [BUILD_DIR]     (default: build/ci)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/ci}
bin=$(realpath "$build/bin")
[[ -x $bin/LumoW32 ]] || { echo "gui-smoke-clipboard: $bin/LumoW32 is missing" >&2; exit 1; }
for tool in xvfb-run xdotool xclip xmllint identify convert; do
  command -v $tool >/dev/null || { echo "gui-smoke-clipboard: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

out=$(realpath -m "$build/gui-smoke-clipboard")
rm -rf "$out"
mkdir -p "$out/tmp" "$out/registry"
export LUMO_REGISTRY_ROOT=$out/registry TMPDIR=$out/tmp
export LUMO_SMOKE_OUT=$out LUMO_SMOKE_BIN=$bin

# The drawing: a cross vectorized from a 1-bit scan at 300 dpi.
convert -size 600x300 xc:white -fill black -draw "rectangle 50,140 550,146" \
  -draw "rectangle 300,40 304,260" -units PixelsPerInch -density 300 -type Bilevel \
  -compress Group4 "$out/drawing.tif"
QT_QPA_PLATFORM=offscreen "$bin/lumo" vectorize "$out/drawing.tif" -o "$out/drawing.vec" 2>/dev/null

export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" bash -s <<'SESSION'
set -euo pipefail
out=$LUMO_SMOKE_OUT
bin=$LUMO_SMOKE_BIN
fail() { echo "gui-smoke-clipboard: $*" >&2; import -window root "$out/failure.png" || true; exit 1; }
wait_title() {
  for _ in $(seq 1 200); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "no window titled $1"
}
keys() {
  xdotool windowfocus "$window" 2>/dev/null || true
  sleep 0.2
  xdotool key --delay 120 "$@"
  sleep 0.5
}
info() { QT_QPA_PLATFORM=offscreen "$bin/lumo" info --json "$1" | sed 's/"path": "[^"]*", //; s/"size": [0-9]*, //'; }

"$bin/LumoW32" "$out/drawing.vec" >"$out/LumoW32.log" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT
wait_title "^Lumo - drawing.vec"
window=$(xdotool search --name "^Lumo - drawing.vec" | head -n 1)
sleep 1

keys ctrl+c
targets=$(xclip -selection clipboard -t TARGETS -o)
for type in application/x-lumo-vec image/svg+xml image/png; do
  grep -qx "$type" <<< "$targets" || fail "$type missing from the clipboard: $targets"
done
xclip -selection clipboard -t image/png -o > "$out/copied.png"
[[ $(identify -format '%m %w %h' "$out/copied.png") == "PNG 600 300" ]] || fail "not a 600 x 300 PNG"
[[ $(identify -format '%[fx:minima]' "$out/copied.png") != 1 ]] || fail "the PNG is blank"
xclip -selection clipboard -t image/svg+xml -o > "$out/copied.svg"
xmllint --noout "$out/copied.svg" || fail "the SVG is not well formed"
grep -q 'width="50.8mm" height="25.4mm"' "$out/copied.svg" || fail "the SVG's size is not 50.8 x 25.4 mm"
grep -q '<path' "$out/copied.svg" || fail "the SVG has no drawing"
xclip -selection clipboard -t application/x-lumo-vec -o > "$out/copied.vec"
[[ $(info "$out/copied.vec") == $(info "$out/drawing.vec") ]] || fail "the VEC bytes are another image"

# VEC bytes from another program open as a new document.
xclip -selection clipboard -t application/x-lumo-vec -i "$out/copied.vec"
sleep 0.5
keys ctrl+v
wait_title "^Lumo - Untitled1 "
import -window root "$out/pasted.png"

# Ctrl and the left button dragged out of the idle view drop the drawing on
# the main window's free area: one more new document.
geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
xdotool mousemove $((X + 400)) $((Y + 300)) keydown ctrl mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove $((X + 400 + step * 20)) $((Y + 300 + step * 40))
  sleep 0.1
done
xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 60))
sleep 0.3
xdotool mouseup 1 keyup ctrl
wait_title "^Lumo - Untitled2 "
import -window root "$out/dropped.png"
echo "gui-smoke-clipboard: three types, PNG 600x300, SVG 50.8x25.4 mm, VEC the same image, pasted, dragged"
SESSION
