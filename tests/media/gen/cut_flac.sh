#!/usr/bin/env bash
# FLAC sources for the multi-range cut and split tests, from producers other
# than the flac tool's own fixed 4096 blocks (those are in audio/):
#   ff_4608.flac   ffmpeg's encoder (4608-sample blocks), tagged
#   s24_b1024.flac 24-bit mono from sox through the flac tool, 1024-sample blocks
#   complete.flac  a real recording: sound-theme-freedesktop's complete.oga,
#                  decoded and written by sox (libFLAC through sox)
set -euo pipefail
out="$1/cut"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=1.3" \
   -f lavfi -i "anoisesrc=color=pink:amplitude=0.02:sample_rate=48000:duration=1.3:seed=3" \
   -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo:sample_fmts=s16" \
   -metadata title="cut source" -c:a flac ff_4608.flac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 48000 -c 1 -b 24 "$tmp/s24.wav" synth 0.5 sine 523 sine 1200 remix - gain -6 dither
flac -s -f --no-padding -b 1024 -o s24_b1024.flac "$tmp/s24.wav"
sox /usr/share/sounds/freedesktop/stereo/complete.oga -b 16 complete.flac
for f in ff_4608.flac s24_b1024.flac complete.flac; do flac -s -t "$f"; done
