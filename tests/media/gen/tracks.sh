#!/usr/bin/env bash
# Tracks of codecs the editor only carries (or decodes without naming them),
# written by ffmpeg, for the editor's track test (tests/tool/qnedit_tracks_test.py):
# QuickTime PCM in each layout, a MOV with a timecode track, MP4 with AC-3,
# E-AC-3, VP9, AV1, MPEG-4 Visual, MP3, ALAC and Opus, and a 3GP with H.263
# and AMR (ffmpeg has no AMR encoder here: the AMR comes from tests/media/audio).
#   needs: ffmpeg with libvpx, libaom and libopus (Debian 12's ffmpeg).
set -euo pipefail
out=${1:?usage: tracks.sh OUTDIR}
dir="$out/tracks"
mkdir -p "$dir"
media=$(cd "$(dirname "$0")/.." && pwd)

ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
video() { echo "-f lavfi -i testsrc2=size=$1:rate=10"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1"; }

# QuickTime PCM: little- and big-endian 16-bit, 24-bit, float, and 'lpcm'
# (a version 2 sound description, which a rate above 65535 Hz needs, in
# 16-bit and in big-endian float stereo).
ff $(tone 16000) -t 1 -c:a pcm_s16le "$dir/sowt.mov"
ff $(tone 16000) -t 1 -c:a pcm_s16be "$dir/twos.mov"
ff $(tone 16000) -t 1 -c:a pcm_s24be "$dir/in24.mov"
ff $(tone 16000) -t 1 -c:a pcm_f32be "$dir/fl32.mov"
ff $(tone 96000) -t 0.3 -c:a pcm_s16le "$dir/lpcm.mov"
ff $(tone 96000) -t 0.1 -ac 2 -c:a pcm_f32be "$dir/lpcm_f32be.mov"
# A camera's file: MPEG-4 Visual video, PCM sound and a timecode track.
ff $(video 96x64) $(tone 16000) -t 1 -c:v mpeg4 -g 5 -c:a pcm_s16le -timecode 01:00:00:00 "$dir/timecode.mov"
ff $(video 96x64) $(tone 48000) -t 1 -c:v libvpx-vp9 -g 5 -b:v 40k -c:a ac3 -b:a 64k "$dir/vp9_ac3.mp4"
ff $(video 96x64) $(tone 48000) -t 1 -c:v libaom-av1 -cpu-used 8 -g 5 -b:v 40k -c:a eac3 -b:a 64k "$dir/av1_eac3.mp4"
ff $(video 96x64) $(tone 44100) -t 1 -c:v mpeg4 -g 5 -c:a libmp3lame -ac 1 -b:a 32k "$dir/mp4v_mp3.mp4"
ff $(tone 16000) -t 1 -c:a alac "$dir/alac.m4a"
ff $(tone 48000) -t 1 -c:a libopus -b:a 24k "$dir/opus.mp4"
ff $(video 128x96) -i "$media/audio/nb.amr" -t 1 -c:v h263 -g 5 -c:a copy "$dir/h263_amr.3gp"
