#!/usr/bin/env bash
# lumo loads no Qt library for the commands that draw no picture: it links
# none, and vectorizing a scan maps none (the dynamic loader's own record of
# the files it opens). A picture loads the drawing module beside lumo; a lumo
# without it says so and writes nothing.
# Usage: no_qt_test.sh LUMO SAMPLE.tif SAMPLE.vec
set -euo pipefail
lumo=$1 scan=$2 drawing=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

if ldd "$lumo" | grep libQt; then echo "lumo links a Qt library"; exit 1; fi
LD_DEBUG=files "$lumo" vectorize "$scan" -o "$work/out.vec" -q 2> "$work/loaded"
[[ -s "$work/out.vec" ]] || { echo "no out.vec"; exit 1; }
if grep -E 'file=[^ ]*libQt' "$work/loaded"; then echo "vectorize loaded Qt"; exit 1; fi

"$lumo" render "$drawing" -o "$work/out.png"
[[ $(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  { echo "render wrote no PNG"; exit 1; }

mkdir "$work/alone"
cp "$lumo" "$work/alone/lumo"
if "$work/alone/lumo" render "$drawing" -o "$work/alone.png" 2> "$work/error"; then
  echo "render without the drawing module succeeded"; exit 1
fi
grep -q "drawing module liblumo_render_qt.so" "$work/error" || { cat "$work/error"; exit 1; }
[[ ! -e "$work/alone.png" ]] || { echo "a picture was written"; exit 1; }
echo "no Qt: ok"
