#!/usr/bin/env bash
# One task of a Slurm job array over an archive of scans: task k of n takes
# every n-th scan of the list starting at the k-th and runs one lumo batch
# over them, writing its report to OUTDIR/reports/task-k.jsonl.
#
#   sbatch --array=0-15 --cpus-per-task=8 scripts/archive-slurm.sh LIST OUTDIR [LUMO-OPTIONS...]
#   scripts/archive-slurm.sh --merge OUTDIR     (after the array: OUTDIR/report.jsonl)
#
# The number of tasks is the array's (SLURM_ARRAY_TASK_COUNT); each batch
# uses the task's processors (SLURM_CPUS_PER_TASK). LUMO names the lumo
# program (default: lumo on PATH). Run by hand, set SLURM_ARRAY_TASK_ID and
# SLURM_ARRAY_TASK_COUNT yourself.
#SBATCH --job-name=lumo-archive
#SBATCH --output=lumo-archive-%A_%a.log
set -euo pipefail

if [[ "${1:-}" == "--merge" ]]; then
  [[ $# -eq 2 ]] || { echo "usage: $0 --merge OUTDIR" >&2; exit 2; }
  cat "$2"/reports/task-*.jsonl > "$2/report.jsonl"
  # The status of the whole archive: 0 when no scan failed.
  ! grep -q '"status": "\(failed\|not run\)"' "$2/report.jsonl"
  exit
fi
[[ $# -ge 2 ]] || { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
list=$1 outdir=$2
shift 2
task=${SLURM_ARRAY_TASK_ID:?SLURM_ARRAY_TASK_ID is not set: run under sbatch --array}
tasks=${SLURM_ARRAY_TASK_COUNT:?SLURM_ARRAY_TASK_COUNT is not set}
jobs=${SLURM_CPUS_PER_TASK:-$(nproc)}
lumo=${LUMO:-lumo}

mkdir -p "$outdir/reports"
report="$outdir/reports/task-$task.jsonl"
share=$(mktemp)
trap 'rm -f "$share"' EXIT
awk -v task="$task" -v tasks="$tasks" 'NF && (NR - 1) % tasks == task' "$list" > "$share"
rm -f "$report.part"
status=0
# A task whose share is empty (more tasks than scans) has nothing to do.
if [[ -s "$share" ]]; then
  "$lumo" "${LUMO_COMMAND:-vectorize}" - -O "$outdir" --jobs "$jobs" --keep-going -q \
    --report "$report.part" "$@" < "$share" || status=$?
fi
# The report appears whole, so that --merge never reads half of one.
mv "$report.part" "$report" 2>/dev/null || : > "$report"
exit $status
