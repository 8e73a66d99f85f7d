#!/usr/bin/env bash
# Trims of long uncompressed audio in MOV (a sample per PCM frame, as
# QuickTime stores it): `qnedit trim` of 60..540 s of a 10-minute 48 kHz
# stereo 16-bit 'sowt' file and of the same as 24-bit 'in24', against
# `ffmpeg -ss -t -c copy` followed by a `sync` of its output (ours fsyncs
# before the output appears). Runs are alternated (bench/alternate.sh);
# medians of wall and CPU time and the largest peak RSS are printed.
#
# Usage: movpcm_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]
#   MEDIA_DIR keeps the generated files between runs (default: a temp dir).
#   BASE_BUILD=DIR times that build's qnedit (say, before a change) against
#   ours instead of ffmpeg.
set -euo pipefail
build=${1:?usage: movpcm_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
media=${2:-$out/media}
mkdir -p "$media"
source "$here/alternate.sh"

sowt=$media/long_10m_sowt.mov
in24=$media/long_10m_in24.mov
if [[ ! -s $sowt ]]; then
  # Noise, so that nothing downstream could make the data smaller.
  ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "aevalsrc=0.3*sin(440*2*PI*t)+0.1*random(0)|0.3*sin(660*2*PI*t)+0.1*random(1):s=48000:d=600" \
    -c:a pcm_s16le "$sowt"
fi
[[ -s $in24 ]] || ffmpeg -hide_banner -loglevel error -y -i "$sowt" -c:a pcm_s24be "$in24"

qnedit_of() { echo "env LD_LIBRARY_PATH='$1/lib' '$1/bin/qnedit' --quiet"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$sowt" "$in24"; do
  name=$(basename "$f" .mov)
  ours="rm -f '$out/ours.mov' && $(qnedit_of "$build") trim '$f' '$out/ours.mov' --start 60 --end 540"
  if [[ -n ${BASE_BUILD:-} ]]; then
    peer="rm -f '$out/base.mov' && $(qnedit_of "$BASE_BUILD") trim '$f' '$out/base.mov' --start 60 --end 540"
    alternate "trim 60..540 s of $name" "$ours" "$peer" "qnedit trim" "qnedit trim (base)"
  else
    peer="ffmpeg -hide_banner -loglevel error -y -ss 60 -t 480 -i '$f' -c copy '$out/peer.mov' && sync '$out/peer.mov'"
    alternate "trim 60..540 s of $name" "$ours" "$peer" "qnedit trim" "ffmpeg -ss -t -c copy + sync"
  fi
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
