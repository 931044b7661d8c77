#!/usr/bin/env bash
# End-to-end time of `lumo vectorize` on one generated A4 line drawing at 300
# dpi (2480 x 3508): Group 4 TIFF in, VEC out, the wall time of the whole
# command, best of N runs. Beside it potrace with its default options (SVG
# out) on the same bitmap as PBM, and lumo's own share: the whole less the
# best times of Tracer and Chainer run alone on the same job. Not part of
# the tests.
#
#   bench/vectorize_a4.sh [--runs N] [--bin DIR] [--page N]
#
# Needs netpbm (pamtotiff) and potrace (scripts/install-deps.sh).
set -euo pipefail
runs=30 bin=build/bin page=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --page) page=$2; shift 2 ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
done
for tool in potrace pamtotiff; do
  command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps.sh" >&2; exit 1; }
done
lumo=$(realpath "$bin/lumo")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/a4_drawings.py" "$work" $((page + 1))
pbm=$(printf '%s/page%04d.pbm' "$work" "$page")
mv "$pbm" "$work/a4.pbm"
pamtotiff -g4 -xresolution 300 -yresolution 300 "$work/a4.pbm" > "$work/a4.tif"

best() {  # COMMAND...: the best wall time of $runs runs, in ms
  local best_ns=0 start end took
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    took=$((end - start))
    if ((best_ns == 0 || took < best_ns)); then best_ns=$took; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.1f", ns / 1e6 }'
}

"$lumo" vectorize "$work/a4.tif" -o "$work/a4.vec" -q  # warms the caches; must succeed
lumo_ms=$(best "$lumo" vectorize "$work/a4.tif" -o "$work/a4.vec" -q)
potrace_ms=$(best potrace -s "$work/a4.pbm" -o "$work/a4.svg")

# The converters alone, best of as many runs, in a work directory made as
# lumo makes its own: the RLC copy and the job file naming the whole sheet.
kept="$work/kept"
mkdir "$kept"
"$lumo" convert "$work/a4.tif" "$kept/\$\$\$.rlc"
python3 - "$kept" <<'PY'
import struct, sys
kept = sys.argv[1]
with open(f"{kept}/$$$.rlc", "rb") as f:
    height, width = struct.unpack(">HH", f.read(4))
job = bytearray(1024)
path = f"{kept}/$$$.rlc".encode()
job[:len(path)] = path
# The region (left, bottom, right, top; y upwards), no double size, the
# progress window's screen point.
struct.pack_into("<HHHH", job, 256, 0, 0, width - 1, height - 1)
struct.pack_into("<HH", job, 266, 108, 24)
open(f"{kept}/vec_cfg.$$$", "wb").write(job)
PY
converter() { (cd "$kept" && "$(dirname "$lumo")/$1"); }
tracer_ms=$(best converter Tracer)
chainer_ms=$(best converter Chainer)

echo "A4 at 300 dpi (2480 x 3508), page $page, best of $runs runs"
printf '%-34s %8s ms\n' "lumo vectorize (G4 TIFF to VEC)" "$lumo_ms" \
  "potrace -s (PBM to SVG)" "$potrace_ms"
awk -v l="$lumo_ms" -v p="$potrace_ms" 'BEGIN { printf "%-34s %8.2f\n", "lumo / potrace", l / p }'
printf '%-34s %8s ms\n' "Tracer alone" "$tracer_ms" "Chainer alone" "$chainer_ms"
awk -v l="$lumo_ms" -v t="$tracer_ms" -v c="$chainer_ms" \
  'BEGIN { printf "%-34s %8.1f ms (lumo vectorize less the converters)\n", "lumo itself", l - t - c }'
