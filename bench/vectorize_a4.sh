#!/usr/bin/env bash
# End-to-end time of `lumo vectorize` on one generated A4 line drawing at 300
# dpi (2480 x 3508): Group 4 TIFF in, VEC out, the wall time of the whole
# command, best and median of N runs. Beside it potrace with its default
# options (SVG out) on the same bitmap as PBM, and lumo's own share: the
# whole less the times of Tracer and Chainer run alone on the same job. Not
# part of the tests.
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

best() {  # COMMAND...: the best and the median wall time of $runs runs, in ms
  local start end times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { printf "%.1f %.1f", t[1] / 1e6, t[int((NR + 1) / 2)] / 1e6 }'
}

"$lumo" vectorize "$work/a4.tif" -o "$work/a4.vec" -q  # warms the caches; must succeed
read -r lumo_ms lumo_median <<< "$(best "$lumo" vectorize "$work/a4.tif" -o "$work/a4.vec" -q)"
read -r potrace_ms potrace_median <<< "$(best potrace -s "$work/a4.pbm" -o "$work/a4.svg")"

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
read -r tracer_ms tracer_median <<< "$(best converter Tracer)"
read -r chainer_ms chainer_median <<< "$(best converter Chainer)"

echo "A4 at 300 dpi (2480 x 3508), page $page, $runs runs each: best and median wall time"
row() { printf '%-34s %8s %8s ms\n' "$@"; }
row "lumo vectorize (G4 TIFF to VEC)" "$lumo_ms" "$lumo_median"
row "potrace -s (PBM to SVG)" "$potrace_ms" "$potrace_median"
row "Tracer alone" "$tracer_ms" "$tracer_median"
row "Chainer alone" "$chainer_ms" "$chainer_median"
awk -v l="$lumo_ms" -v t="$tracer_ms" -v c="$chainer_ms" -v lm="$lumo_median" \
    -v tm="$tracer_median" -v cm="$chainer_median" -v p="$potrace_ms" -v pm="$potrace_median" 'BEGIN {
  printf "%-34s %8.1f %8.1f ms\n", "lumo itself (less the converters)", l - t - c, lm - tm - cm
  printf "%-34s %8.2f %8.2f\n", "lumo / potrace", l / p, lm / pm
}'
