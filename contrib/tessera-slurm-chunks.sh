#!/bin/bash
# Converts the files of a list in chunks on a Slurm cluster: a job array whose task K encodes chunk
# K of every file into the output folder's chunk area, then a join job that starts when the array
# has ended and makes the outputs. Run it on the login node; it submits both jobs:
#
#   contrib/tessera-slurm-chunks.sh N LIST OUTDIR PROFILE
#
# N is the number of chunks of each file (cut at key frames; a file with too few gets fewer). LIST,
# OUTDIR and the sources must be on a folder every node sees; tessera-cli must be on the nodes'
# PATH; PROFILE must not be a two-pass one. Each job writes its messages to tessera-chunks-<job>-<task>.log
# in the submission folder. Submitted again after a failure, chunks that are there are not encoded
# again and outputs joined before are not joined again.
#SBATCH --job-name=tessera-chunks
#SBATCH --cpus-per-task=4
#SBATCH --output=tessera-chunks-%A-%a.log
set -euo pipefail
if [ $# -lt 4 ]; then
    awk 'NR > 1 && /^#/ && !/^#SBATCH/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
fi
n=$1 list=$2 out=$3 profile=$4
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
    # A task of the array: chunk K of every file, with the cores Slurm gave this task.
    exec tessera-cli convert --chunk "$SLURM_ARRAY_TASK_ID/$n" --files-from "$list" --profile "$profile" \
        --output "$out" --codec-threads "${SLURM_CPUS_PER_TASK:-0}"
elif [ "${TESSERA_CHUNKS_JOIN:-}" = 1 ]; then
    # The join job.
    exec tessera-cli join --output "$out"
else
    mkdir -p "$out"
    array=$(sbatch --parsable --array="1-$n" "$0" "$@")
    # afterany: what was encoded is joined even when a task failed; a file missing a chunk is named
    # in the join's log and waits for a submission again.
    sbatch --parsable --dependency="afterany:${array%%;*}" --export=ALL,TESSERA_CHUNKS_JOIN=1 \
        --job-name=tessera-join --output="tessera-chunks-join-%j.log" "$0" "$@"
fi
