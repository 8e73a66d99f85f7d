#!/usr/bin/env bash
# Files from ffmpeg for the editor's trim and picture tests whose timing
# the other generators do not cover:
#   trim/ff_negcts_edit.mp4  negative composition offsets (ctts version 1)
#     with a B-pyramid, and a video edit that ends mid-stream at 1.5 s;
#   trim/ff_end_edit.mp4     a plain B-frame file whose video edit ends at
#     1.5 s and whose audio plays on;
#   trim/ff_tagged.mp4, .mov title, artist, comment and a recording time;
#   video/two_video.mp4      two video tracks, the first the larger;
#   video/anamorphic.mp4     480x360 with 4:3 pixels (shown 640x360).
#   trim/flac_tagged.flac     tags and a cover picture from the flac tool;
#   needs: ffmpeg (libx264), python3, sox, flac
set -euo pipefail
out=${1:?usage: trim_edits.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/trim" "$out/video"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
x264() { echo "-c:v libx264 -preset veryfast -b:v 40k -pix_fmt yuv420p -x264-params $1:scenecut=0"; }

ff -f lavfi -i testsrc2=size=128x96:rate=25 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2.5 \
   $(x264 bframes=3:b-pyramid=normal:keyint=25) -c:a aac -b:a 16k -ac 1 \
   -movflags +negative_cts_offsets "$tmp/negcts.mp4"
python3 "$here/mp4_edit_list.py" "$tmp/negcts.mp4" "$out/trim/ff_negcts_edit.mp4" "1:1.5,0"
ff -f lavfi -i testsrc2=size=128x96:rate=25 -f lavfi -i sine=frequency=550:sample_rate=22050 -t 2.5 \
   $(x264 bframes=2:keyint=12) -c:a aac -b:a 16k -ac 1 "$tmp/plain.mp4"
python3 "$here/mp4_edit_list.py" "$tmp/plain.mp4" "$out/trim/ff_end_edit.mp4" "1:1.5,0"

ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i mandelbrot=size=96x64:rate=25 -t 1 \
   -map 0 -map 1 $(x264 bframes=0:keyint=25) "$out/video/two_video.mp4"
ff -f lavfi -i testsrc2=size=480x360:rate=25 -t 0.4 -vf setsar=4/3 $(x264 bframes=0:keyint=25) \
   "$out/video/anamorphic.mp4"

# The user's tags and recording time: an iTunes-style item list (MP4) and
# QuickTime text items (MOV).
for ext in mp4 mov; do
  ff -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=16000 -t 1 \
     $(x264 bframes=0:keyint=10) -c:a aac -b:a 16k -ac 1 -metadata title="Summer trip" -metadata artist="Ana" \
     -metadata comment="first take" -metadata creation_time=2019-05-04T10:20:30Z "$out/trim/ff_tagged.$ext"
done

# FLAC from the flac tool with tags and a cover picture.
sox -n -r 8000 -c 1 -b 16 "$tmp/tone.wav" synth 1 sine 440
ff -f lavfi -i testsrc2=size=16x16 -frames:v 1 "$tmp/cover.png"
flac -s -f --no-padding -b 1024 -T "TITLE=Summer trip" -T ARTIST=Ana -T "COMMENT=first take" --picture="$tmp/cover.png" \
     -o "$out/trim/flac_tagged.flac" "$tmp/tone.wav"
