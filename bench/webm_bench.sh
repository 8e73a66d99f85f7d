#!/usr/bin/env bash
# A long browser-style WebM recording: `qnedit probe` against ffprobe, and a
# 10-minute trim from the middle into WebM against `ffmpeg -ss -to -c copy`,
# runs alternated so that a busy machine weighs on both alike; medians of
# wall and CPU time, largest peak RSS.
#
# The file is what a live recorder writes: VP8 (160x90, 25 fps, a keyframe
# every 2 s) + 48 kbit/s Opus, clusters of a second and of unknown size, no
# cues, no duration; ffprobe then reports no duration, while our probe
# indexes the clusters to find it. ffmpeg's copy starts its audio on a
# packet; ours starts it exactly at --start. Made by ffmpeg and kept in
# MEDIA_DIR between runs.
#
# Usage: webm_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]
#   LONG_MINUTES sets the file's length (default 60).
set -euo pipefail
build=${1:?usage: webm_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]}
qnedit=(env "LD_LIBRARY_PATH=$build/lib" "$build/bin/qnedit")
media=${2:-}
runs=${3:-7}
long=${LONG_MINUTES:-60}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
media=${media:-$out/media}
mkdir -p "$media"
here=$(cd "$(dirname "$0")" && pwd)

webm=$media/live_${long}m.webm
if [[ ! -s $webm ]]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=160x90:rate=25:duration=$((long * 60))" \
    -f lavfi -i "aevalsrc=0.3*sin(300*2*PI*t)+0.1*random(0):s=48000:d=$((long * 60))" \
    -c:v libvpx -deadline realtime -cpu-used 8 -b:v 100k -g 50 -c:a libopus -b:a 48k \
    -f webm -live 1 -cluster_time_limit 1000 "$out/live.webm"
  python3 "$here/../tests/media/gen/matroska_unknown_sizes.py" "$out/live.webm" "$webm"
fi

source "$here/alternate.sh"
ours_cmd=$(printf '%q ' "${qnedit[@]}")
mid=$((long * 30))
alternate "probe $(basename "$webm") ($(stat -L -c %s "$webm") bytes)" "$ours_cmd --quiet probe '$webm'" \
  "ffprobe -v error -show_format -show_streams '$webm'" "qnedit probe" "ffprobe -show_format -show_streams"
alternate "10-minute trim from the middle of $(basename "$webm")" \
  "$ours_cmd --quiet trim '$webm' '$out/cut.webm' --force --start $mid --end $((mid + 600))" \
  "ffmpeg -v error -y -ss $mid -to $((mid + 600)) -i '$webm' -c copy '$out/peer.webm'" \
  "qnedit trim" "ffmpeg -c copy"
