#!/bin/bash
# Converts the files of a list with GNU parallel: N shard processes of tessera-cli at once, on this
# machine or on the machines of an ssh login file, all writing into one output folder.
#
# Usage: convert-with-parallel.sh N LIST OUTDIR PROFILE LOGDIR [SSHLOGINFILE]
#
#   N             number of shards (shard K converts every N-th file of LIST from the K-th)
#   LIST          the files to convert, one path per line
#   OUTDIR        the output folder (shared by all shards; names never clash)
#   PROFILE       a profile's display name (see 'tessera-cli profiles')
#   LOGDIR        shard K writes its event stream (JSON lines) to LOGDIR/shard-K.jsonl
#   SSHLOGINFILE  GNU parallel's --sshloginfile: one "[jobs/][user@]host" per line, ":" for this
#                 machine. Every machine must see LIST, OUTDIR, LOGDIR and the sources under the same
#                 paths (a shared folder) and have tessera-cli on its PATH.
#
# Exit status: 0 when every shard converted all of its files, else the number of shards that did not.
set -euo pipefail
if [ $# -lt 5 ]; then
    awk 'NR > 1 && /^#/ && !/^#SBATCH/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
fi
n=$1 list=$2 out=$3 profile=$4 logdir=$5
mkdir -p "$out" "$logdir"
# One command line per shard; {} becomes the shard number. The words are quoted for the shell that
# parallel starts (locally or over ssh).
command="tessera-cli convert --shard {}/$n --files-from $(printf %q "$list") --profile $(printf %q "$profile")"
command+=" --output $(printf %q "$out") --events > $(printf %q "$logdir")/shard-{}.jsonl"
if [ $# -ge 6 ]; then
    seq "$n" | parallel --sshloginfile "$6" "$command"
else
    # All shards share this machine's cores: one file at a time each (left to itself, every shard
    # would choose as many at once as the machine has room for, and together they would crowd it).
    seq "$n" | parallel -j "$n" "${command/ --events/ --parallel 1 --events}"
fi
