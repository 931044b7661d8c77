#!/usr/bin/env bash
# The editor in a real window: LumoW32 opens an empty VEC drawing in an X
# server, xdotool draws a polyline with an arc segment and a circle, saves,
# moves the circle, undoes the move and saves again; the saved files are
# checked with `lumo info` and a screenshot is taken.
#
#   scripts/gui-smoke-tools.sh [BUILD_BIN_DIR] [OUT_DIR]
#
# Runs inside the X server of $DISPLAY when LUMO_SMOKE_DISPLAY_READY=1 (the
# main program's smoke session), otherwise starts its own under xvfb-run.
set -euo pipefail

bin=$(realpath "${1:-build/bin}")
out=$(realpath -m "${2:-build/gui-smoke-tools}")
mkdir -p "$out"

if [[ "${LUMO_SMOKE_DISPLAY_READY:-0}" != 1 ]]; then
  export LUMO_SMOKE_DISPLAY_READY=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$0" "$bin" "$out"
fi

fail() {
  echo "gui-smoke-tools: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export LUMO_REGISTRY_ROOT="$work/registry"
export TMPDIR="$work"

# An empty 800 × 600 pixel drawing at 300 dpi: the 256-byte header of a
# version 4.5 file with wide and filled lines, and no records.
drawing="$work/drawing.vec"
python3 - "$drawing" <<'EOF'
import struct, sys
header = bytearray(256)
header[0:8] = b"Lumo 4.5"
struct.pack_into("<HHH", header, 20, 800, 600, 300)
header[38] = 1
header[39] = 1
open(sys.argv[1], "wb").write(header)
EOF

"$bin/LumoW32" "$drawing" >"$out/lumow32.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --name "Lumo" 2>/dev/null | head -1 || true)
  [[ -n "$window" ]] && break
  sleep 0.2
done
[[ -n "$window" ]] || fail "no LumoW32 window"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowsize --sync "$window" 1280 1024 2>/dev/null || true
xdotool windowmove --sync "$window" 0 0 2>/dev/null || true
sleep 1

# The keyboard goes to the window that was clicked last (there is no window
# manager): a click on the free part of the MDI area below the document.
xdotool mousemove --sync 1200 980 click 1
sleep 0.3

# The empty drawing is the white rectangle of the screen: its bounds from a
# screenshot (rows with many white pixels, then the white run of the middle
# row); the points below are offsets from its centre.
import -window root "$work/start.png"
convert "$work/start.png" "ppm:$work/start.ppm"
read -r x0 y0 x1 y1 < <(python3 - "$work/start.ppm" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
width, height = map(int, size.split())
white = b"\xff\xff\xff"
rows = [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]
def is_white(row, x):
    return row[3 * x:3 * x + 3] == white
ys = [y for y in range(height) if sum(is_white(rows[y], x) for x in range(0, width, 4)) > 80]
middle = rows[(min(ys) + max(ys)) // 2]
best, start = (0, 0), None
for x in range(width + 1):
    if x < width and is_white(middle, x):
        start = x if start is None else start
    elif start is not None:
        best = max(best, (start, x), key=lambda run: run[1] - run[0])
        start = None
print(best[0], min(ys), best[1] - 1, max(ys))
EOF
)
(( x1 - x0 > 500 && y1 - y0 > 400 )) || fail "the drawing is not on the screen ($x0,$y0)-($x1,$y1)"
cx=$(((x0 + x1) / 2))
cy=$(((y0 + y1) / 2))

at() { xdotool mousemove --sync $((cx + $1)) $((cy + $2)); sleep 0.05; }
click() { at "$1" "$2"; xdotool click 1; sleep 0.1; }
ctrlclick() { at "$1" "$2"; xdotool keydown ctrl click 1 keyup ctrl; sleep 0.1; }
rightclick() { at "$1" "$2"; xdotool click 3; sleep 0.1; }
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
info() { "$bin/lumo" info --json "$drawing"; }
field() { python3 -c "import json,sys; print(json.load(sys.stdin)['$1'])"; }

# Draw > Polyline: A, B, Ctrl+C (the arc's intermediate point), D, right button.
keys alt+d p
click -150 -100
click -50 -100
ctrlclick 0 -60
click -50 -20
rightclick -50 -20
# Draw > By center & radius: centre, then a point on the circle 60 pixels right.
keys alt+d c
click 100 80
click 160 80
keys ctrl+s
sleep 0.5
info >"$out/drawn.json"
cp "$drawing" "$out/drawn.vec"
[[ $(field polylines <"$out/drawn.json") == 1 ]] || fail "no polyline saved: $(cat "$out/drawn.json")"
[[ $(field circles <"$out/drawn.json") == 1 ]] || fail "no circle saved: $(cat "$out/drawn.json")"
[[ $(field lines <"$out/drawn.json") -ge 1 ]] || fail "the polyline has no straight segment"
[[ $(field arcs <"$out/drawn.json") -ge 1 ]] || fail "the polyline has no arc segment"

# Modify > Object: pick the circle on its ring, base point, new place; then Undo.
keys alt+m o
click 160 80
click 160 80
at 200 120
click 200 120
sleep 0.3
import -window root "$out/moved.png"
# A save would empty the journal: the move is undone first, then saved.
keys ctrl+z
sleep 0.3
import -window root "$out/screenshot.png"
moved=$(compare -metric AE "$out/moved.png" "$out/screenshot.png" null: 2>&1 || true)
[[ "${moved%% *}" != 0 ]] || fail "the move changed nothing on the screen"
keys ctrl+s
sleep 0.5
cmp -s "$drawing" "$out/drawn.vec" || fail "after Undo the saved drawing differs from the one before the move"
info >"$out/undone.json"

kill "$pid" 2>/dev/null || true
echo "gui-smoke-tools: polyline with an arc and a circle drawn, moved, undone and saved; screenshot $out/screenshot.png"
