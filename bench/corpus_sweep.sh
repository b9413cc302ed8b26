#!/usr/bin/env bash
# Converts every file of a media folder, and damaged copies of each, with tessera-cli and with the
# ffmpeg command-line tool (when installed) under the same encoder settings and thread count, each
# under a time limit, and prints one row per file: exit status, wall and CPU seconds of both.
# Rows where ours crashed, hit the limit, or took clearly longer than the tool are marked.
#
#   bench/corpus_sweep.sh [--cli PATH] [--jobs N] [--limit SECONDS] [--threads N] [--repeat N]
#                         [--only REGEX] [--profile NAME] [--no-damage] DIR
#
# --repeat N runs ours and the tool N times each, alternately, and keeps the best wall and CPU time
# of each (timings on a shared machine are noisy); --only keeps the inputs whose names match REGEX.
# --profile converts with another profile: then only ours runs (crashes and the time limit count).
#
# Damaged copies (made in a scratch folder): "trunc" keeps the first 60 %, "garble" overwrites
# eight 64-byte spans spread over the body, "header" overwrites 1 KB after the first 64 bytes.
# Not part of CI: the corpus takes tens of minutes.
set -u

CLI="$(dirname "$0")/../build/bin/tessera-cli"
JOBS=2
LIMIT=120
THREADS=2
DAMAGE=1
REPEAT=1
NO_TOOL=0
ONLY=.
PROFILE="MP4 H.264 (.mp4)"
# What the profile above gives the engine, spelled for the tool.
TOOL_ARGS=(-c:v libx264 -preset faster -b:v 1500k
           -x264-params "ref=3:subme=7:mixed-refs=1:min-keyint=25:qpmin=10:qpmax=51:ipratio=1.41:open-gop=1"
           -c:a aac -b:a 128k -ar 44100 -ac 2)
while [ $# -gt 1 ]; do
    case "$1" in
        --cli) CLI="$2"; shift 2 ;;
        --jobs) JOBS="$2"; shift 2 ;;
        --limit) LIMIT="$2"; shift 2 ;;
        --threads) THREADS="$2"; shift 2 ;;
        --repeat) REPEAT="$2"; shift 2 ;;
        --only) ONLY="$2"; shift 2 ;;
        --profile) PROFILE="$2"; NO_TOOL=1; shift 2 ;;
        --no-damage) DAMAGE=0; shift ;;
        *) break ;;
    esac
done
DIR="${1:?usage: corpus_sweep.sh [options] DIR}"
CLI="$(realpath "$CLI")"
SCRATCH="$(mktemp -d /tmp/tessera-sweep.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/in" "$SCRATCH/out"

# The inputs: originals by link, damaged copies written with a fixed seed.
for f in "$DIR"/*; do
    [ -f "$f" ] || continue
    ln -s "$(realpath "$f")" "$SCRATCH/in/$(basename "$f")"
done
if [ "$DAMAGE" = 1 ]; then
    python3 - "$DIR" "$SCRATCH/in" <<'EOF'
import os, random, sys
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    path = os.path.join(src, name)
    if not os.path.isfile(path):
        continue
    data = open(path, 'rb').read()
    if len(data) < 4096:
        continue
    stem, ext = os.path.splitext(name)
    rnd = random.Random(name)
    open(os.path.join(dst, f'{stem}.trunc{ext}'), 'wb').write(data[:len(data) * 6 // 10])
    g = bytearray(data)
    for i in range(8):
        at = len(g) // 20 + (len(g) * 9 // 10) * i // 8
        g[at:at + 64] = bytes(rnd.randrange(256) for _ in range(64))
    open(os.path.join(dst, f'{stem}.garble{ext}'), 'wb').write(g)
    h = bytearray(data)
    h[64:1088] = bytes(rnd.randrange(256) for _ in range(1024))
    open(os.path.join(dst, f'{stem}.header{ext}'), 'wb').write(h)
EOF
fi

HAVE_TOOL=0
[ "$NO_TOOL" = 0 ] && command -v ffmpeg >/dev/null && HAVE_TOOL=1

# One timed run of a program writing its messages to LOG: "status wall cpu", status "sigN" when a
# signal ended it.
timed() {
    local t="$1" log="$2"
    shift 2
    /usr/bin/time -o "$t" -f "%x %e %U %S" timeout -s KILL "$LIMIT" "$@" >"$log" 2>&1
    local r
    r="$(tail -1 "$t" | awk '{ printf "%s %.2f %.2f", $1, $2, $3 + $4 }')"
    grep -q 'terminated by signal' "$t" && r="sig$(grep -o 'signal [0-9]*' "$t" | cut -d' ' -f2) ${r#* }"
    echo "$r"
}

# The better of two results of one program: the later status, the smaller wall and CPU times.
best() {
    [ -z "$1" ] && { echo "$2"; return; }
    echo "$1 $2" | awk '{ printf "%s %.2f %.2f", $4, ($5 < $2 ? $5 : $2), ($6 < $3 ? $6 : $3) }'
}

# One input: "name ours_status ours_wall ours_cpu tool_status tool_wall tool_cpu".
sweep_one() {
    local in="$1" name out ours="" tool="- - -" i
    name="$(basename "$in")"
    out="$SCRATCH/out/${name//[^A-Za-z0-9._-]/_}"
    mkdir -p "$out"
    [ "$HAVE_TOOL" = 1 ] && tool=""
    for ((i = 0; i < REPEAT; ++i)); do
        ours="$(best "$ours" "$(timed "$out/time" "$out/ours.log" "$CLI" convert --profile "$PROFILE" --in-process \
            --parallel 1 --codec-threads "$THREADS" --overwrite --output "$out" "$in")")"
        if [ "$HAVE_TOOL" = 1 ]; then
            tool="$(best "$tool" "$(timed "$out/time" "$out/tool.log" ffmpeg -nostdin -v error -y -threads "$THREADS" \
                -i "$in" "${TOOL_ARGS[@]}" -threads "$THREADS" "$out/tool.mp4")")"
        fi
        rm -f "$out"/*.mp4
    done
    echo "$name $ours $tool"
}
export -f sweep_one timed best
export SCRATCH LIMIT CLI PROFILE THREADS HAVE_TOOL REPEAT

printf '%-44s %6s %7s %7s %6s %7s %7s  %s\n' file ours wall cpu tool wall cpu note
find "$SCRATCH/in" -mindepth 1 -maxdepth 1 -print0 | grep -zE "$ONLY" |
    xargs -0 -P "$JOBS" -I{} bash -c "$(declare -p TOOL_ARGS); sweep_one \"\$1\"" _ {} |
    sort | while read -r name os ow oc ts tw tc; do
        note=""
        case "$os" in
            sig*) note="CRASH" ;;
            124 | 137) note="LIMIT" ;;
        esac
        # Clearly longer: over 1.5x the tool's wall time and over one second more.
        if [ -z "$note" ] && [ "$tw" != "-" ] && [ "$ts" = 0 ] &&
            awk -v o="$ow" -v t="$tw" 'BEGIN { exit !(o > 1.5 * t && o > t + 1) }'; then
            note="SLOW"
        fi
        printf '%-44s %6s %7s %7s %6s %7s %7s  %s\n' "$name" "$os" "$ow" "$oc" "$ts" "$tw" "$tc" "$note"
    done
