#!/usr/bin/env bash
# Chunk sets for the join tests, each with the unsplit recording it was cut
# from, made by two independent splitters:
#   join/gst_chunk00..03.mp4  GStreamer splitmuxsink (x264enc with B-frames,
#     AAC), 0.96 s chunks each starting from time 0; gst_whole.mp4 is the
#     same encoded streams muxed whole by mp4mux (a tee after the encoders);
#   join/ff_seg00..02.mp4     ffmpeg's segment muxer, stream copy of
#     ff_whole.mp4 (x264 -bf 3, AAC with its priming frame hidden by an edit
#     list); each segment keeps the recording's times behind an empty edit;
#   join/wide.mp4             the same codecs at another picture size;
#   join/ntsc.mp4             10 frames at 30000/1001 fps;
#   join/fixed_a.flac, fixed_b.flac  whole 1024-sample blocks (numbered by
#     frame when joined), from sox and the flac tool.
#   needs: gstreamer1.0 (x264enc, avenc_aac, splitmuxsink), ffmpeg (libx264), sox, flac
set -euo pipefail
out=${1:?usage: join.sh OUTDIR}/join
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }

gst-launch-1.0 -q \
  videotestsrc num-buffers=75 pattern=ball ! video/x-raw,width=128,height=96,framerate=25/1 \
    ! x264enc bframes=2 key-int-max=12 speed-preset=veryfast bitrate=100 ! h264parse ! tee name=vt \
  audiotestsrc num-buffers=70 samplesperbuffer=1024 freq=440 ! audio/x-raw,rate=22050,channels=1 \
    ! avenc_aac bitrate=24000 ! aacparse ! tee name=at \
  splitmuxsink name=sm location="$tmp/gst_chunk%02d.mp4" max-size-time=1000000000 \
  mp4mux name=mx ! filesink location="$out/gst_whole.mp4" \
  vt. ! queue ! sm.video  at. ! queue ! sm.audio_0 \
  vt. ! queue ! mx.  at. ! queue ! mx.
mv "$tmp"/gst_chunk0*.mp4 "$out/"

ff -f lavfi -i testsrc2=size=128x96:rate=25 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 3 \
   -c:v libx264 -preset veryfast -bf 3 -g 12 -x264-params scenecut=0 -b:v 60k -pix_fmt yuv420p \
   -c:a aac -b:a 16k -ac 1 "$out/ff_whole.mp4"
ff -i "$out/ff_whole.mp4" -map 0 -c copy -f segment -segment_time 1 -segment_format mp4 "$out/ff_seg%02d.mp4"
ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.4 \
   -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p -c:a aac -b:a 16k -ac 1 "$out/wide.mp4"

sox -n -r 8000 -c 1 -b 16 "$tmp/a.wav" synth 0.512 sine 300
sox -n -r 8000 -c 1 -b 16 "$tmp/b.wav" synth 0.375 sine 500
flac -s -f -b 1024 -o "$out/fixed_a.flac" "$tmp/a.wav"
flac -s -f -b 1024 -o "$out/fixed_b.flac" "$tmp/b.wav"

# 10 frames at 30000/1001 fps: a chunk whose length is no whole number of
# microseconds, for joins of many copies that must not drift.
ff -f lavfi -i testsrc2=size=64x48:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 -frames:v 10 \
   -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -c:a aac -b:a 16k -ac 1 -shortest "$out/ntsc.mp4"
