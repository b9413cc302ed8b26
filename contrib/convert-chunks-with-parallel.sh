#!/bin/bash
# Converts the files of a list in chunks with GNU parallel: N processes of tessera-cli at once, on
# this machine or on the machines of an ssh login file, process K encoding chunk K of every file
# into the output folder's chunk area; then one join makes the outputs.
#
# Usage: convert-chunks-with-parallel.sh N LIST OUTDIR PROFILE [SSHLOGINFILE]
#
#   N             number of chunks of each file (cut at key frames; a file with too few gets fewer)
#   LIST          the files to convert, one path per line
#   OUTDIR        the output folder (shared by all processes; the chunks wait in OUTDIR/.tessera-chunks)
#   PROFILE       a profile's display name (see 'tessera-cli profiles'); not a two-pass one
#   SSHLOGINFILE  GNU parallel's --sshloginfile: one "[jobs/][user@]host" per line, ":" for this
#                 machine. Every machine must see LIST, OUTDIR and the sources under the same paths
#                 (a shared folder) and have tessera-cli on its PATH.
#
# Run again after a failure: chunks that are there are not encoded again, and outputs joined before
# are not joined again. Exit status: 0 when every chunk was encoded and every output joined.
set -euo pipefail
if [ $# -lt 4 ]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
fi
n=$1 list=$2 out=$3 profile=$4
mkdir -p "$out"
command="tessera-cli convert --chunk {}/$n --files-from $(printf %q "$list") --profile $(printf %q "$profile")"
command+=" --output $(printf %q "$out")"
status=0
if [ $# -ge 5 ]; then
    seq "$n" | parallel --sshloginfile "$5" "$command" || status=$?
else
    # The chunks share this machine's cores.
    threads=$(( $(nproc) / n > 0 ? $(nproc) / n : 1 ))
    seq "$n" | parallel -j "$n" "$command --codec-threads $threads" || status=$?
fi
# Joins whatever is complete, also when a chunk failed; the rest waits for a run again.
tessera-cli join --output "$out" || status=1
exit "$status"
