#!/usr/bin/env bash
# Runs LumoW32 as a user meets it, in a real X server: opens the sample scan,
# Zoom All, drags a selection with the mouse, Vectorize, shows the VEC image
# in its colour, saves it with Save VEC Image As through the keyboard, and
# checks the saved file and the screenshots.
#
#   scripts/gui-smoke.sh [BUILD_DIR]     (default: build/ci)
#
# Screenshots and the saved file go to BUILD_DIR/gui-smoke/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/ci}
bin=$build/bin
[[ -x $bin/LumoW32 ]] || { echo "gui-smoke: $bin/LumoW32 is missing" >&2; exit 1; }
for tool in xvfb-run xdotool import convert; do
  command -v $tool >/dev/null || { echo "gui-smoke: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

out=$(realpath -m "$build/gui-smoke")
rm -rf "$out"
mkdir -p "$out/work" "$out/tmp" "$out/registry"
cp data/samples/scan.tif "$out/work/scan.tif"

export LUMO_REGISTRY_ROOT=$out/registry
export TMPDIR=$out/tmp
export LUMO_SMOKE_OUT=$out LUMO_SMOKE_BIN=$(realpath "$bin")
export QT_QPA_PLATFORM=xcb

xvfb-run -a -s "-screen 0 1280x1024x24" bash -s <<'SESSION'
set -euo pipefail
out=$LUMO_SMOKE_OUT
log=$out/LumoW32.log

shot() { import -window root "$out/$1.png"; }
fail() { echo "gui-smoke: $*" >&2; shot failure || true; exit 1; }
# Waits for the main window to show a title matching $1.
wait_title() {
  for _ in $(seq 1 200); do
    if xdotool search --name "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  fail "no window titled $1"
}
# Only the converters this LumoW32 started (others may run on the machine).
converters_running() { pgrep -P "$program" -x Tracer >/dev/null || pgrep -P "$program" -x Chainer >/dev/null; }
# Keys go to the main window: without a window manager the focus stays
# where the converters' windows left it, so it is given back first.
keys() {
  xdotool windowfocus "$window" 2>/dev/null || true
  sleep 0.2
  xdotool key --delay 120 "$@"
  sleep 0.5
}

"$LUMO_SMOKE_BIN/LumoW32" "$out/work/scan.tif" >"$log" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

wait_title "^Lumo - scan.tif"
window=$(xdotool search --name "^Lumo - scan.tif" | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 1
shot 1-opened

# Zoom All with Gray * on the view.
keys KP_Multiply
shot 2-zoom-all

# The white paper of the scan, without the small white of icons and menus:
# its box is where the view shows the image.
box=$(convert "$out/2-zoom-all.png" -fill black +opaque white -morphology Erode Square:12 \
      -format "%@" info:)
read -r width height left top < <(echo "$box" | sed 's/[x+]/ /g')
[[ $width -gt 200 && $height -gt 150 ]] || fail "no image on the screen ($box)"
echo "$box" >"$out/image-box"

# Select Rectangle from the Select menu, then drag over the left half.
keys alt+s r
x0=$((left + width / 10)); y0=$((top + height / 10))
x1=$((left + width / 2)); y1=$((top + height * 9 / 10))
xdotool mousemove $x0 $y0 mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove $((x0 + (x1 - x0) * step / 8)) $((y0 + (y1 - y0) * step / 8))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5
shot 3-selected

# Vectorize (F4): the converters run in their own windows while LumoW32 waits.
keys F4
for _ in $(seq 1 100); do converters_running && break; sleep 0.1; done
for _ in $(seq 1 600); do converters_running || break; sleep 0.1; done
converters_running && fail "the converters did not end"
sleep 1
wait_title "^Lumo - scan.tif - Untitled"
shot 4-vectorized

# Save VEC Image As from the File menu, typing the name into the dialog.
keys alt+f a
sleep 1
shot 5-save-dialog
xdotool type --delay 20 "$out/work/result.vec"
sleep 0.3
xdotool key Return
sleep 1
wait_title "^Lumo - scan.tif - result.vec"
shot 6-saved

# Ctrl+F4 closes the document window; the drawing is saved, so it asks nothing.
keys ctrl+F4
for _ in $(seq 1 30); do xdotool search --name "^Lumo - scan.tif" >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --name "^Lumo - scan.tif" >/dev/null 2>&1 && fail "Ctrl+F4 did not close the document"
shot 7-closed

# A second start hands its file to the running program and ends.
"$LUMO_SMOKE_BIN/LumoW32" "$out/work/result.vec" >>"$log" 2>&1 || fail "the second start failed"
wait_title "^Lumo - result.vec"
shot 8-second-start

keys alt+f x
for _ in $(seq 1 50); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
kill -0 $program 2>/dev/null && fail "LumoW32 did not exit"
trap - EXIT
SESSION

# The saved file holds the vectorized drawing of the selected part.
info=$("$bin/lumo" info "$out/work/result.vec" --json)
echo "gui-smoke: saved $info"
polylines=$(echo "$info" | sed -n 's/.*"polylines": \([0-9]*\).*/\1/p')
[[ ${polylines:-0} -gt 5 ]] || { echo "gui-smoke: the saved VEC file holds $polylines polylines" >&2; exit 1; }
# The screenshot shows the VEC image in colour over the scan, which is black
# and white: strongly coloured pixels, beyond those of the bars and icons
# that were there before.
box=$(cat "$out/image-box")
coloured() {
  convert "$1" -crop "$box" +repage -colorspace HSL -channel G -separate +channel -threshold 60% \
    -format "%[fx:int(mean*w*h)]" info:
}
before=$(coloured "$out/3-selected.png")
after=$(coloured "$out/4-vectorized.png")
echo "gui-smoke: coloured pixels before $before, after vectorizing $after"
[[ $after -gt $((before + 1000)) ]] || { echo "gui-smoke: no VEC colour over the scan" >&2; exit 1; }
# The editor on an empty drawing of its own: a polyline with an arc and a
# circle drawn, the circle moved and the move undone, saved and checked.
scripts/gui-smoke-tools.sh "$bin" "$out/tools"
echo "gui-smoke: passed; screenshots in $out"
