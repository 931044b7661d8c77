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

# Line drawings (bench/a4_drawings.py).
python3 "$(dirname "$0")/a4_drawings.py" "$work/pbm" "$pages"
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
