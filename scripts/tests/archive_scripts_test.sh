#!/usr/bin/env bash
# The archive scripts run for real on a few scans: GNU parallel locally and
# through its --sshlogin form (":" is this machine), and every task of the
# Slurm array run by hand with SLURM_ARRAY_TASK_ID set; the joined reports
# hold one line per scan, the broken one failed with its reason.
# Usage: archive_scripts_test.sh LUMO SAMPLE.tif
set -euo pipefail
lumo=$1 sample=$2
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

for i in 1 2 3 4 5; do cp "$sample" "$work/scan$i.tif"; done
echo "not a scan" > "$work/broken.tif"
ls "$work"/*.tif > "$work/list"

check() {  # OUTDIR: 6 report lines, 5 done, the broken one failed with a reason, 5 outputs
  local lines done failed
  lines=$(wc -l < "$1/report.jsonl")
  done=$(grep -c '"status": "done"' "$1/report.jsonl" || true)
  failed=$(grep '"status": "failed"' "$1/report.jsonl" | grep -c 'broken.tif.*"reason": "' || true)
  [[ $lines -eq 6 && $done -eq 5 && $failed -eq 1 ]] ||
    { echo "unexpected report in $1:"; cat "$1/report.jsonl"; exit 1; }
  [[ $(ls "$1"/*.vec | wc -l) -eq 5 ]] || { echo "missing outputs in $1"; ls "$1"; exit 1; }
}

if command -v parallel >/dev/null; then
  status=0
  "$scripts/archive-parallel.sh" "$work/list" "$work/local" --chunk 2 --lumo "$lumo" || status=$?
  [[ $status -eq 1 ]] || { echo "parallel run: status $status, expected 1"; exit 1; }
  check "$work/local"
  status=0
  "$scripts/archive-parallel.sh" "$work/list" "$work/ssh" --chunk 4 --sshlogin 2/: \
    --lumo "$lumo" -- --format vec,svg || status=$?
  [[ $status -eq 1 ]] || { echo "sshlogin run: status $status, expected 1"; exit 1; }
  check "$work/ssh"
  [[ $(ls "$work/ssh"/*.svg | wc -l) -eq 5 ]] || { echo "missing SVG outputs"; exit 1; }
else
  echo "GNU parallel not installed: its script is not run"
fi

for task in 0 1 2 3; do
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=4 SLURM_CPUS_PER_TASK=2 LUMO=$lumo \
    "$scripts/archive-slurm.sh" "$work/list" "$work/slurm" || true
done
status=0
"$scripts/archive-slurm.sh" --merge "$work/slurm" || status=$?
[[ $status -eq 1 ]] || { echo "slurm merge: status $status, expected 1"; exit 1; }
check "$work/slurm"
# Every scan in exactly one task's share.
[[ $(ls "$work/slurm/reports" | wc -l) -eq 4 ]]
echo "archive scripts: ok"
