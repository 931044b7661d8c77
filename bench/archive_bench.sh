#!/usr/bin/env bash
# Throughput of lumo's batch form on an archive of generated A4 scans at 300
# dpi (2480 x 3508, Group 4 TIFF): pages per second with --jobs equal to the
# processors, with --jobs 1, and of potrace run by xargs -P over the same
# scans (as PBM, its input format). Not part of the test suite.
#
#   bench/archive_bench.sh [--pages N] [--jobs N] [--lumo PATH]
#
# Needs netpbm (pamtotiff) and potrace; potrace is installed here when
# missing and running as root (it is no dependency of the system).
set -euo pipefail
pages=200 jobs=$(nproc) lumo=build/bin/lumo
while [[ $# -gt 0 ]]; do
  case $1 in
    --pages) pages=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --lumo) lumo=$2; shift 2 ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
done
if ! command -v potrace >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then apt-get install -y -qq --no-install-recommends potrace >&2
  else echo "potrace is missing: sudo apt-get install potrace" >&2; exit 1; fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scans" "$work/pbm"

# Line drawings: a frame, a grid of lines of several widths, boxes and
# diagonal hatching, different per page (seeded by the page number).
python3 - "$work/pbm" "$pages" <<'PY'
import random, sys
out, pages = sys.argv[1], int(sys.argv[2])
W, H = 2480, 3508
rb = (W + 7) // 8
for page in range(pages):
    rnd = random.Random(page)
    rows = [bytearray(rb) for _ in range(H)]
    def hline(y, x0, x1, w):
        for yy in range(max(0, y), min(H, y + w)):
            r = rows[yy]
            for x in range(max(0, x0), min(W, x1)):
                r[x >> 3] |= 0x80 >> (x & 7)
    def vline(x, y0, y1, w):
        for yy in range(max(0, y0), min(H, y1)):
            r = rows[yy]
            for xx in range(max(0, x), min(W, x + w)):
                r[xx >> 3] |= 0x80 >> (xx & 7)
    hline(100, 100, W - 100, 6); hline(H - 106, 100, W - 100, 6)
    vline(100, 100, H - 100, 6); vline(W - 106, 100, H - 100, 6)
    for _ in range(40):
        w = rnd.choice([2, 3, 4, 6])
        if rnd.random() < 0.5:
            y = rnd.randrange(150, H - 150); x0 = rnd.randrange(150, W // 2)
            hline(y, x0, x0 + rnd.randrange(200, W // 2), w)
        else:
            x = rnd.randrange(150, W - 150); y0 = rnd.randrange(150, H // 2)
            vline(x, y0, y0 + rnd.randrange(200, H // 2), w)
    for _ in range(12):
        x0, y0 = rnd.randrange(200, W - 600), rnd.randrange(200, H - 600)
        bw, bh, w = rnd.randrange(100, 400), rnd.randrange(100, 400), rnd.choice([2, 3])
        hline(y0, x0, x0 + bw, w); hline(y0 + bh, x0, x0 + bw + w, w)
        vline(x0, y0, y0 + bh, w); vline(x0 + bw, y0, y0 + bh, w)
        for k in range(0, bw, 25):  # hatching: diagonal strokes inside the box
            for t in range(min(bw - k, bh)):
                x, y = x0 + k + t, y0 + t
                rows[y][x >> 3] |= 0x80 >> (x & 7)
                if x + 1 < W: rows[y][(x + 1) >> 3] |= 0x80 >> ((x + 1) & 7)
    with open(f"{out}/page{page:04d}.pbm", "wb") as f:
        f.write(b"P4\n%d %d\n" % (W, H))
        for r in rows: f.write(bytes(r))
PY
for pbm in "$work"/pbm/*.pbm; do
  name=$(basename "$pbm" .pbm)
  pamtotiff -g4 -xresolution 300 -yresolution 300 "$pbm" > "$work/scans/$name.tif"
done

run() {  # LABEL COMMAND...: prints the label, seconds and pages per second
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v l="$label" -v s="$start" -v e="$end" -v n="$pages" \
    'BEGIN { t = e - s; printf "%-32s %8.2f s  %7.2f pages/s\n", l, t, n / t }'
}
echo "$pages pages, A4 at 300 dpi (2480 x 3508), $(nproc) processors"
run "lumo vectorize --jobs $jobs" "$lumo" vectorize "$work/scans" -O "$work/out-n" --jobs "$jobs" -q
run "lumo vectorize --jobs 1" "$lumo" vectorize "$work/scans" -O "$work/out-1" --jobs 1 -q
run "potrace -s via xargs -P $jobs" sh -c \
  "ls '$work'/pbm/*.pbm | xargs -P $jobs -n 1 potrace -s"
ls "$work/out-n" | wc -l | xargs echo "VEC files written:"
cmp -s <(cd "$work/out-n" && cat *.vec | md5sum) <(cd "$work/out-1" && cat *.vec | md5sum) &&
  echo "--jobs $jobs and --jobs 1 wrote the same files"
