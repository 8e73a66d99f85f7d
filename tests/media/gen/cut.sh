#!/usr/bin/env bash
# A longer H.264 + AAC file for the many-range cut test
# (tests/tool/qnedit_cut_mp4_test.py): ffmpeg with three B-frames in a
# pyramid and an open GOP, at 24000/1001 frames per second beside 44.1 kHz
# AAC, so neither frames nor audio packets fall on a millisecond grid and a
# joint's rounding would show. The short files of tests/media/trim
# (gen/trim.sh: other muxers, edit lists) are cut by the same test.
#   needs: ffmpeg with libx264.
set -euo pipefail
out=${1:?usage: cut.sh OUTDIR}
mkdir -p "$out/cut"
ffmpeg -hide_banner -loglevel error -y -bitexact \
  -f lavfi -i testsrc2=size=96x64:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 12 \
  -c:v libx264 -preset veryfast -b:v 16k -pix_fmt yuv420p -bf 3 \
  -x264-params b-pyramid=normal:keyint=24:min-keyint=24:open-gop=1:scenecut=0 \
  -c:a aac -b:a 16k -ac 1 "$out/cut/ff_open_gop_long.mp4"
