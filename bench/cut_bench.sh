#!/usr/bin/env bash
# A 10-range cut of a long MP4: `qnedit cut --keep` against the ffmpeg way,
# ten `ffmpeg -ss A -to B -c copy` stream-copy trims and the concat demuxer
# joining them with -c copy. Runs are alternated (bench/alternate.sh);
# medians of wall and CPU time and the largest peak RSS are printed. Our
# writer fsyncs its output before it appears; the peer's command ends with a
# `sync` of its output so that both pay for that.
#
# Usage: cut_bench.sh BUILD_DIR [MP4] [RUNS]
#   MP4 defaults to bench/make_bench_mp4.sh's file (made when missing).
set -euo pipefail
build=${1:?usage: cut_bench.sh BUILD_DIR [MP4] [RUNS]}
mp4=${2:-/tmp/mediaeditor_demux_bench.mp4}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
[[ -s $mp4 ]] || "$here/make_bench_mp4.sh" "$mp4" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
source "$here/alternate.sh"

seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$mp4")
# Ten ranges, each a third of one tenth of the file, off the sync samples.
read -r -a ranges <<<"$(awk -v d="$seconds" 'BEGIN {
  step = d / 10; for (i = 0; i < 10; i++) printf "%.3f-%.3f ", i * step + step / 3 + 0.123, i * step + 2 * step / 3 + 0.123 }')"
keep=$(IFS=,; echo "${ranges[*]}")

peer="cd '$out' && rm -f part*.mp4 list.txt peer.mp4"
for i in "${!ranges[@]}"; do
  a=${ranges[$i]%-*} b=${ranges[$i]#*-}
  peer+=" && ffmpeg -hide_banner -loglevel error -y -ss $a -to $b -i '$mp4' -map 0 -c copy part$i.mp4"
  peer+=" && echo \"file 'part$i.mp4'\" >>list.txt"
done
peer+=" && ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i list.txt -map 0 -c copy peer.mp4 && sync peer.mp4"
ours="rm -f '$out/ours.mp4' && env LD_LIBRARY_PATH='$build/lib' '$build/bin/qnedit' --quiet cut '$mp4' '$out/ours.mp4' --keep $keep"

echo "$(basename "$mp4"): $(stat -L -c %s "$mp4") bytes, ${seconds} s; keep $keep"
alternate "10-range cut" "$ours" "$peer" "qnedit cut --keep (10 ranges)" "10 x ffmpeg -ss -to -c copy + concat"
