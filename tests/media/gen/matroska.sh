#!/usr/bin/env bash
# Matroska and WebM files from independent producers, with what ffmpeg and
# ffprobe make of them for the tests to compare against.
# OUTDIR/matroska/facts.txt lines:
#   FILE DURATION_US CODECS PCM_FRAMES PCM_MD5
# with the codecs of the audio and video streams joined by commas, and the
# frames and MD5 of ffmpeg's decode of the first audio track as s16le (- -
# without audio). OUTDIR/matroska/FILE.framemd5 is ffmpeg's framemd5 of the
# first video track as yuv420p.
set -euo pipefail
out=${1:?usage: matroska.sh OUTDIR}
dir="$out/matroska"
mkdir -p "$dir"
here=$(cd "$(dirname "$0")" && pwd)
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -bitexact "$@"; }
video=(-f lavfi -i testsrc2=size=96x64:rate=25)
audio=(-f lavfi -i "sine=frequency=440:sample_rate=48000,volume=0.5")

# A browser's recorder: VP8 + Opus, clusters and segment of unknown size, no
# cues, no duration. ffmpeg's live mode leaves out cues and the duration;
# the sizes are then made unknown as a recorder that never seeks writes them.
ff "${video[@]}" "${audio[@]}" -t 2 -c:v libvpx -b:v 200k -g 10 -c:a libopus -b:a 48k \
   -f webm -live 1 -cluster_time_limit 400 "$dir/live.tmp.webm"
python3 "$here/matroska_unknown_sizes.py" "$dir/live.tmp.webm" "$dir/live_vp8_opus.webm"
rm "$dir/live.tmp.webm"
# A file as an editor writes it: VP9 + Vorbis with cues and a duration.
ff "${video[@]}" "${audio[@]}" -t 2 -c:v libvpx-vp9 -b:v 200k -g 12 -c:a libvorbis -q:a 2 "$dir/vp9_vorbis.webm"
# Its packets in a WebM of mediabunny's (npm, under node): its own
# cluster layout, cues and block groups.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund mediabunny@1.61.0 >/dev/null)
cp "$here/mediabunny_remux.mjs" "$tmp/"
node "$tmp/mediabunny_remux.mjs" "$dir/vp9_vorbis.webm" "$dir/mediabunny_vp9_vorbis.webm"
# A voice note: Opus from 16 kHz mono speech-band input, VoIP mode.
ff -f lavfi -i "sine=frequency=300:sample_rate=16000" -t 1.5 -c:a libopus -application voip -b:a 24k \
   "$dir/voip_opus.webm"
# mkvmerge: H.264 + AAC from an MP4, with chapters and an attachment.
ff "${video[@]}" "${audio[@]}" -t 2 -c:v libx264 -preset veryfast -bf 2 -g 12 -b:v 150k -pix_fmt yuv420p \
   -c:a aac -b:a 64k "$dir/src.tmp.mp4"
printf 'CHAPTER01=00:00:00.000\nCHAPTER01NAME=One\nCHAPTER02=00:00:01.000\nCHAPTER02NAME=Two\n' > "$dir/chapters.tmp.txt"
printf 'cover' > "$dir/cover.tmp.txt"
mkvmerge -q -o "$dir/mkvmerge_avc_aac.mkv" --chapters "$dir/chapters.tmp.txt" \
  --attachment-mime-type text/plain --attach-file "$dir/cover.tmp.txt" "$dir/src.tmp.mp4"
# mkvmerge again: HEVC + Vorbis, whose frames it laces.
ff "${video[@]}" "${audio[@]}" -t 1 -c:v libx265 -preset veryfast -x265-params log-level=error:bframes=2:keyint=10 \
   -b:v 100k -pix_fmt yuv420p -c:a libvorbis -q:a 1 "$dir/src.tmp.mkv"
mkvmerge -q -o "$dir/mkvmerge_hevc_vorbis.mkv" "$dir/src.tmp.mkv"
rm "$dir"/*.tmp.*
# GStreamer's WebM muxer: VP8 + Opus.
gst-launch-1.0 -q webmmux name=mux ! filesink location="$dir/gst_vp8_opus.webm" \
  videotestsrc num-buffers=40 ! video/x-raw,width=96,height=64,framerate=25/1 ! vp8enc ! mux. \
  audiotestsrc num-buffers=75 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! opusenc ! mux.
# AV1, FLAC and PCM in Matroska.
ff "${video[@]}" -t 1 -c:v libaom-av1 -cpu-used 8 -b:v 100k -g 10 "$dir/av1.mkv"
ff "${audio[@]}" -t 1 -c:a flac "$dir/flac.mkv"
ff "${audio[@]}" -t 0.5 -ac 2 -ar 8000 -c:a pcm_s16be "$dir/pcm_s16be.mkv"

facts="$dir/facts.txt"
: > "$facts"
rm -f "$dir"/*.framemd5
for f in "$dir"/*.webm "$dir"/*.mkv; do
  name=$(basename "$f")
  # The stated duration, or where the last packet ends when there is none.
  dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  if [[ $dur == N/A || -z $dur ]]; then
    dur=$(ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 "$f" |
          awk -F, '{ e = $1 + $2; if (e > m) m = e } END { print m }')
  fi
  dur=$(awk -v d="$dur" 'BEGIN { printf "%d", d * 1000000 + 0.5 }')
  codecs=$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$f" |
           awk -F, '$2 == "audio" || $2 == "video" { printf "%s%s", n++ ? "," : "", $1 }')
  pcm="- -"
  if ffprobe -v error -select_streams a:0 -show_entries stream=index -of csv=p=0 "$f" | grep -q .; then
    ff -i "$f" -map 0:a:0 -f s16le "$dir/pcm.tmp"
    channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$f")
    pcm="$(( $(stat -c %s "$dir/pcm.tmp") / 2 / channels )) $(md5sum < "$dir/pcm.tmp" | cut -d' ' -f1)"
    rm "$dir/pcm.tmp"
  fi
  echo "$name $dur $codecs $pcm" >> "$facts"
  if ffprobe -v error -select_streams v:0 -show_entries stream=index -of csv=p=0 "$f" | grep -q .; then
    ff -i "$f" -map 0:v:0 -pix_fmt yuv420p -f framemd5 "$dir/$name.framemd5"
  fi
done
