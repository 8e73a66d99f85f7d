#!/usr/bin/env bash
# MP3 files for the MP3 trim tests, from lame, ffmpeg's libmp3lame and sox:
# CBR, VBR, ABR, mono, the MPEG-2 and 2.5 rates, with and without the info
# frame, with ID3v2.3/2.4 tags (cover art) in front and ID3v1 at the end.
# The source sound has clicks and a sweep, so that a sample out of place shows.
set -euo pipefail
out="$1/mp3trim"
mkdir -p "$out"
rm -f "$out"/*.mp3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -bitexact "$@"; }

sound() { # rate channels seconds -> $tmp/in_RATE_CH.wav
  sox -n -r "$1" -c 1 "$tmp/sweep.wav" synth "$3" sine 200-3000 vol 0.5
  sox -n -r "$1" -c 1 "$tmp/noise.wav" synth "$3" pinknoise vol 0.1
  sox -m "$tmp/sweep.wav" "$tmp/noise.wav" "$tmp/mix.wav"
  sox "$tmp/mix.wav" -c "$2" -b 16 "$tmp/in_$1_$2.wav" tremolo 7 80
}
ff -f lavfi -i "testsrc=size=48x48:duration=0.1" -frames:v 1 "$tmp/cover.png"
ff -f lavfi -i "testsrc=size=48x48:duration=0.1" -frames:v 1 "$tmp/cover.jpg"

sound 44100 2 2
sound 48000 1 2
sound 22050 2 2
sound 24000 1 2
sound 11025 1 2
sound 8000 1 2
s=$tmp/in_44100_2.wav
lame --quiet -b 128 --tt "cbr" --ta "maker" --ti "$tmp/cover.jpg" --add-id3v2 "$s" "$out/lame_cbr_cover.mp3"
lame --quiet -V 2 --tt "vbr" --id3v1-only "$s" "$out/lame_vbr_v1.mp3"
lame --quiet --abr 96 "$s" "$out/lame_abr.mp3"
lame --quiet -b 64 -t "$s" "$out/lame_noinfo.mp3"
lame --quiet -V 5 -m m "$tmp/in_48000_1.wav" "$out/lame_mono48.mp3"
lame --quiet -V 6 "$tmp/in_22050_2.wav" "$out/lame_mpeg2.mp3"
lame --quiet --abr 32 "$tmp/in_24000_1.wav" "$out/lame_mpeg2_abr.mp3"
lame --quiet -V 7 "$tmp/in_11025_1.wav" "$out/lame_mpeg25.mp3"
lame --quiet -b 16 "$tmp/in_8000_1.wav" "$out/lame_mpeg25_8k.mp3"
ff -i "$s" -i "$tmp/cover.png" -map 0 -map 1 -c:a libmp3lame -q:a 4 -c:v copy -id3v2_version 4 \
   -metadata title=ffmpeg -disposition:v attached_pic "$out/ff_cover24.mp3"
ff -i "$s" -c:a libmp3lame -b:a 96k -id3v2_version 3 -write_id3v1 1 -metadata title=v23 "$out/ff_cbr_v1.mp3"
sox "$s" -C 112 "$out/sox_cbr.mp3"
