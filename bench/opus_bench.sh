#!/usr/bin/env bash
# A long Ogg Opus voice recording: `qnedit probe` against ffprobe, and a
# 10-minute trim from the middle against `ffmpeg -c copy`, runs alternated
# so that a busy machine weighs on both alike; medians of wall and CPU time,
# largest peak RSS. ffmpeg's copy starts on a packet and keeps the source's
# pre-skip; ours starts 80 ms early under a new pre-skip, exact to the
# sample.
#
# The file is 48 kbit/s Opus of a tone with noise, made by ffmpeg and kept
# in MEDIA_DIR between runs.
#
# Usage: opus_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]
#   LONG_MINUTES sets the file's length (default 60).
set -euo pipefail
build=${1:?usage: opus_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]}
qnedit=(env "LD_LIBRARY_PATH=$build/lib" "$build/bin/qnedit")
media=${2:-}
runs=${3:-7}
long=${LONG_MINUTES:-60}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
media=${media:-$out/media}
mkdir -p "$media"

opus=$media/voice_${long}m.opus
[[ -s $opus ]] || ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc=0.3*sin(300*2*PI*t)+0.1*random(0):s=48000:d=$((long * 60))" -c:a libopus -b:a 48k "$opus"

source "$(dirname "$0")/alternate.sh"
ours_cmd=$(printf '%q ' "${qnedit[@]}")
mid=$((long * 30))
alternate "probe $(basename "$opus") ($(stat -L -c %s "$opus") bytes)" "$ours_cmd --quiet probe '$opus'" \
  "ffprobe -v error -show_format -show_streams '$opus'" "qnedit probe" "ffprobe -show_format -show_streams"
alternate "10-minute trim from the middle of $(basename "$opus")" \
  "$ours_cmd --quiet trim '$opus' '$out/cut.opus' --force --start $mid --end $((mid + 600))" \
  "ffmpeg -v error -y -ss $mid -to $((mid + 600)) -i '$opus' -c copy '$out/peer.opus'" \
  "qnedit trim" "ffmpeg -c copy"
