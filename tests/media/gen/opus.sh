#!/usr/bin/env bash
# Ogg Opus files from independent producers, with what ffmpeg makes of them.
# OUTDIR/opus/facts.txt lines:
#   FILE DURATION_US CHANNELS PRE_SKIP PCM_FRAMES PCM_MD5
# (PRE_SKIP - for MP4, whose edit list hides the pre-skip)
# from ffprobe and ffmpeg's decode as s16le at 48 kHz; a chained file's
# PCM is that of its links decoded one by one and joined. The MD5 leaves out
# the last 10 ms: after the end trim ffmpeg drains what its decoder held back
# (24 samples from SILK at 8 kHz), which lies past the stream's end.
set -euo pipefail
out=${1:?usage: opus.sh OUTDIR}
dir="$out/opus"
mkdir -p "$dir"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -bitexact "$@"; }
tone() { ff -f lavfi -i "sine=frequency=$1:sample_rate=$2,volume=0.5" -t "$3" -ac "$4" "$5"; }

# opus-tools from a 44.1 kHz stereo file.
tone 440 44100 1.3 2 "$dir/a.tmp.wav"
opusenc --quiet --bitrate 48 "$dir/a.tmp.wav" "$dir/opusenc_stereo.opus"
# ffmpeg's libopus as a messenger's voice note: VoIP mode, narrow inputs.
for rate in 8000 12000 16000; do
  tone 300 $rate 1.1 1 "$dir/v.tmp.wav"
  ff -i "$dir/v.tmp.wav" -c:a libopus -application voip -b:a 16k "$dir/voip_${rate}.opus"
done
tone 523 48000 0.9 2 "$dir/s.tmp.wav"
ff -i "$dir/s.tmp.wav" -c:a libopus -b:a 64k -frame_duration 40 "$dir/ffmpeg_stereo.opus"
# Six channels: channel mapping family 1, four streams of which two coupled.
ff -f lavfi -i "sine=frequency=330:sample_rate=48000" -t 0.6 -af "pan=5.1|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.4*c0|c4=0.3*c0|c5=0.2*c0" \
   -c:a libopus -b:a 128k "$dir/surround51.opus"
# GStreamer's encoder and muxer.
gst-launch-1.0 -q audiotestsrc num-buffers=60 samplesperbuffer=960 freq=600 ! audio/x-raw,rate=48000,channels=1 \
  ! opusenc ! oggmux ! filesink location="$dir/gst.opus"
# Two opusenc outputs joined: a chained stream of two links, the second at
# a 16 kHz input rate (both decode at 48 kHz).
tone 440 48000 0.8 1 "$dir/c1.tmp.wav"
tone 880 16000 0.7 1 "$dir/c2.tmp.wav"
opusenc --quiet "$dir/c1.tmp.wav" "$dir/c1.tmp.opus"
opusenc --quiet "$dir/c2.tmp.wav" "$dir/c2.tmp.opus"
cat "$dir/c1.tmp.opus" "$dir/c2.tmp.opus" > "$dir/chain.opus"

# Opus in MP4 (dOps), its pre-skip in the edit list.
tone 440 48000 1.2 2 "$dir/m.tmp.wav"
ff -i "$dir/m.tmp.wav" -c:a libopus -b:a 64k "$dir/ffmpeg_opus.mp4"

facts="$dir/facts.txt"
: > "$facts"
decode() { ff -i "$1" -f s16le -ar 48000 -; }
for f in "$dir"/*.opus "$dir"/*.mp4; do
  name=$(basename "$f")
  [[ $name == *.tmp.opus ]] && continue
  channels=$(ffprobe -v error -show_entries stream=channels -of csv=p=0 "$f" | head -1)
  preskip=-  # MP4: the edit list's
  [[ $name == *.opus ]] && preskip=$(opusinfo "$f" | awk '/Pre-skip/ { print $2; exit }')
  if [[ $name == chain.opus ]]; then
    { decode "$dir/c1.tmp.opus"; decode "$dir/c2.tmp.opus"; } > "$dir/pcm.tmp"
  else
    decode "$f" > "$dir/pcm.tmp"
  fi
  frames=$(( $(stat -c %s "$dir/pcm.tmp") / 2 / channels ))
  dur=$(( frames * 1000000 / 48000 ))
  [[ $name == *.mp4 ]] && dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" |
                                awk '{ printf "%d", $1 * 1000000 + 0.5 }')
  md5=$(head -c $(( (frames - 480) * 2 * channels )) "$dir/pcm.tmp" | md5sum | cut -d' ' -f1)
  echo "$name $dur $channels $preskip $frames $md5" >> "$facts"
done
rm "$dir"/*.tmp.* "$dir/pcm.tmp"
