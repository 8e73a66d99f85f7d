#!/usr/bin/env bash
# WAVE files whose headers other writers leave unusual, in OUTDIR/wav, with
# facts.txt ("<file> <key> <value>": pcm_fnv, FNV-1a 64 of the samples as
# stored, and frames) taken from the file before it was altered:
#   rf64_axml.wav   ffmpeg's RF64 with an axml chunk after the data (as BW64
#                   writers place axml and chna), its ds64 RIFF size grown
#   zero_sizes.wav  RIFF and data sizes still 0: a recorder stopped before it
#                   went back to write them
#   f32_loud.wav    float samples up to twice full scale and more (ffmpeg's volume
#                   filter does not clip float)
set -euo pipefail
out="$1/wav"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f ./*.wav facts.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone() { # rate seconds codec extra-filter -> path
  local f="$tmp/tone_$1_$2_$3.wav"
  ff -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2" \
     -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=$1:duration=$2:seed=5" \
     -filter_complex "[0][1]amix=inputs=2:normalize=0${4:+,$4}" -c:a "$3" "${@:5}" "$f"
  echo "$f"
}
facts() { # name source-wav codec
  ff -i "$2" -c copy -f "${3#pcm_}" "$tmp/raw"
  echo "$1 pcm_fnv $(python3 "$here/audio_tool.py" fnv "$tmp/raw")" >> facts.txt
  echo "$1 frames $(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$2")" >> facts.txt
}

src=$(tone 16000 0.4 pcm_s16le "" -rf64 always)
facts rf64_axml.wav "$src" pcm_s16le
python3 - "$src" rf64_axml.wav <<'PY'
import sys, struct
d = bytearray(open(sys.argv[1], "rb").read())
assert d[:4] == b"RF64" and d[12:16] == b"ds64"
xml = b'<?xml version="1.0"?><ebuCoreMain><coreMetadata/></ebuCoreMain>'
d += b"axml" + struct.pack("<I", len(xml)) + xml + b"\0" * (len(xml) & 1)
struct.pack_into("<Q", d, 20, len(d) - 8)  # ds64's RIFF size
open(sys.argv[2], "wb").write(d)
PY

src=$(tone 22050 0.5 pcm_s16le "")
facts zero_sizes.wav "$src" pcm_s16le
python3 - "$src" zero_sizes.wav <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
at = d.index(b"data")
d[4:8] = bytes(4)
d[at + 4:at + 8] = bytes(4)
open(sys.argv[2], "wb").write(d)
PY

cp "$(tone 16000 0.3 pcm_f32le "volume=10")" f32_loud.wav
facts f32_loud.wav f32_loud.wav pcm_f32le
