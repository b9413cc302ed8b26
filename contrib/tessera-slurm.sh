#!/bin/bash
# A Slurm job array that converts the files of a list: array task K of N converts shard K/N, all
# writing into one output folder. Submit with the number of shards as the array:
#
#   sbatch --array=1-N contrib/tessera-slurm.sh LIST OUTDIR PROFILE
#
# LIST, OUTDIR and the sources must be on a folder every node sees; tessera-cli must be on the
# nodes' PATH. Each task writes its event stream (JSON lines) to tessera-<job>-<task>.jsonl in the
# submission folder. A task's exit status is 0 only when it converted all of its files.
#SBATCH --job-name=tessera-convert
#SBATCH --array=1-4
#SBATCH --cpus-per-task=4
#SBATCH --output=tessera-%A-%a.log
set -euo pipefail
if [ $# -lt 3 ]; then
    awk 'NR > 1 && /^#/ && !/^#SBATCH/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
fi
list=$1 out=$2 profile=$3
exec tessera-cli convert --shard "$((SLURM_ARRAY_TASK_ID))/$SLURM_ARRAY_TASK_COUNT" --files-from "$list" \
    --profile "$profile" --output "$out" --events > "${SLURM_SUBMIT_DIR:-.}/tessera-${SLURM_ARRAY_JOB_ID}-${SLURM_ARRAY_TASK_ID}.jsonl"
