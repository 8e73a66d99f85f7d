#!/usr/bin/env bash
# AIFF and AIFF-C from ffmpeg and sox, and 64-bit float WAVE, in OUTDIR/aiff,
# with facts.txt ("<file> <key> <value>"):
#   pcm_fnv  FNV-1a 64 of what ffmpeg decodes the file to, in the little-endian
#            layout a raw track hands out (8-bit unsigned; 64-bit float as 32)
#   frames   ffprobe's duration_ts
#   rate, channels
# crafted.aiff is ff_s16.aiff with its SSND (data behind an offset) first, an
# odd-sized chunk, and COMM last.
set -euo pipefail
out="$1/aiff"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f ./*.aiff ./*.aifc ./*.wav facts.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
fact() { echo "$1 $2 $3" >> facts.txt; }
tone() { # rate channels seconds -> wav path (float, so nothing is lost before the encoders)
  local f="$tmp/tone_$1_$2_$3.wav"
  ff -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$3" \
     -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=$1:duration=$3:seed=7" \
     -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=$([ "$2" = 1 ] && echo mono || ([ "$2" = 2 ] && echo stereo || echo 3.0))" \
     -c:a pcm_f32le "$f"
  echo "$f"
}
facts() { # file handed-out-codec
  ff -i "$1" -f "${2#pcm_}" -c:a "$2" "$tmp/raw"
  fact "$1" pcm_fnv "$(python3 "$here/audio_tool.py" fnv "$tmp/raw")"
  fact "$1" frames "$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$1")"
  fact "$1" rate "$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$1")"
  fact "$1" channels "$(ffprobe -v error -show_entries stream=channels -of csv=p=0 "$1")"
}

stereo=$(tone 16000 2 0.12)
# Scaled in double precision, so that 64-bit float files hold samples that
# 32 bits cannot.
fine="-af aformat=sample_fmts=dbl,volume=0.9:precision=double"
mono=$(tone 11025 1 0.15)
ff -i "$stereo" -c:a pcm_s8 ff_s8.aiff
ff -i "$mono" -c:a pcm_s16be ff_s16.aiff
ff -i "$stereo" -c:a pcm_s24be ff_s24.aiff
ff -i "$mono" -c:a pcm_s32be ff_s32.aiff
ff -i "$stereo" -c:a pcm_f32be ff_f32.aifc
ff -i "$mono" $fine -c:a pcm_f64be ff_f64.aifc
ff -i "$stereo" -c:a pcm_s16le ff_sowt.aifc
ff -i "$mono" -ar 8000 -c:a pcm_alaw ff_alaw.aifc
ff -i "$mono" -ar 8000 -c:a pcm_mulaw ff_ulaw.aifc
sox "$stereo" -b 8 sox_s8.aiff
sox "$stereo" -b 24 sox_s24.aifc
sox "$mono" -e floating-point -b 32 sox_f32.aifc
sox "$stereo" -e floating-point -b 64 sox_f64.aifc vol 0.9
# 64-bit float WAVE: plain (format 3) from ffmpeg, WAVE_FORMAT_EXTENSIBLE
# from ffmpeg (three channels) and sox.
ff -i "$stereo" $fine -c:a pcm_f64le ff_f64.wav
ff -i "$(tone 16000 3 0.1)" $fine -c:a pcm_f64le ff_f64_ext.wav
sox "$mono" -e floating-point -b 64 sox_f64.wav vol 0.9

python3 - ff_s16.aiff crafted.aiff <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
chunks, pos = {}, 12
while pos + 8 <= len(d):
    cid, size = d[pos:pos + 4], struct.unpack(">I", d[pos + 4:pos + 8])[0]
    chunks[cid] = d[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
def chunk(cid, body):
    return cid + struct.pack(">I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
ssnd = chunks[b"SSND"]
assert struct.unpack(">I", ssnd[:4])[0] == 0
skip = b"\xAA" * 6
body = chunk(b"SSND", struct.pack(">II", len(skip), 0) + skip + ssnd[8:])
body += chunk(b"ANNO", b"odd")
body += chunk(b"COMM", chunks[b"COMM"])
open(sys.argv[2], "wb").write(b"FORM" + struct.pack(">I", 4 + len(body)) + b"AIFF" + body)
PY

for f in ff_s8.aiff sox_s8.aiff; do facts "$f" pcm_u8; done
for f in ff_s16.aiff crafted.aiff ff_sowt.aifc ff_alaw.aifc ff_ulaw.aifc; do facts "$f" pcm_s16le; done
for f in ff_s24.aiff sox_s24.aifc; do facts "$f" pcm_s24le; done
facts ff_s32.aiff pcm_s32le
for f in ff_f32.aifc sox_f32.aifc ff_f64.aifc sox_f64.aifc ff_f64.wav ff_f64_ext.wav sox_f64.wav; do
  facts "$f" pcm_f32le
done
