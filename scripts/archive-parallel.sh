#!/usr/bin/env bash
# Runs lumo over an archive of scans with GNU parallel, on this machine or on
# several (--sshlogin): the list of scans is cut into chunks, each chunk is
# one lumo batch (its own --jobs), and the report lines of all batches are
# joined into OUTDIR/report.jsonl.
#
#   scripts/archive-parallel.sh LIST OUTDIR [options] [-- LUMO-OPTIONS...]
#
#   LIST              a file with one scan path a line ("-": standard input)
#   OUTDIR            the output folder (on every machine the same path)
#   --command NAME    vectorize (default), binarize or convert
#   --chunk N         scans per lumo batch (default 50)
#   --sshlogin LOGINS GNU parallel's --sshlogin: "host1,4/host2,:" (":" is
#                     this machine); the paths and lumo must be the same on
#                     every machine (a shared file system)
#   --lumo PATH       the lumo program (default: lumo on PATH, or $LUMO)
#   LUMO-OPTIONS      passed to every batch (--format vec,dxf, --skip-existing …)
#
# The exit status is 0 when every scan was done (or skipped), 1 otherwise.
set -euo pipefail

usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -ge 2 ]] || usage
list=$1 outdir=$2
shift 2
command=vectorize chunk=50 sshlogin="" lumo=${LUMO:-lumo}
while [[ $# -gt 0 ]]; do
  case $1 in
    --command) command=$2; shift 2 ;;
    --chunk) chunk=$2; shift 2 ;;
    --sshlogin) sshlogin=$2; shift 2 ;;
    --lumo) lumo=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
command -v parallel >/dev/null || { echo "archive-parallel.sh: GNU parallel is not installed" >&2; exit 1; }

mkdir -p "$outdir/reports"
outdir=$(cd "$outdir" && pwd)
# Reports of an earlier run of this archive are replaced, not mixed in.
rm -f "$outdir"/reports/chunk-*.jsonl
login=()
[[ -n "$sshlogin" ]] && login=(--sshlogin "$sshlogin")
status=0
# --pipe hands each batch its chunk of paths on stdin (lumo's "-"); the
# batch's own failures are in its report, so parallel's status is kept only
# to say that something failed.
if [[ "$list" == "-" ]]; then cat; else cat -- "$list"; fi |
  parallel --pipe -N "$chunk" "${login[@]}" --halt never \
    "$(printf '%q' "$lumo")" "$command" - -O "$(printf '%q' "$outdir")" --keep-going -q \
    --report "$(printf '%q' "$outdir")/reports/chunk-{#}.jsonl" "$@" || status=1
cat "$outdir"/reports/chunk-*.jsonl > "$outdir/report.jsonl" 2>/dev/null || : > "$outdir/report.jsonl"
exit $status
