#!/usr/bin/env bash
# AAC in ADTS from ffmpeg (with an ID3v2 tag in front; MPEG-2 IDs) and from
# GStreamer's voaacenc and avenc_aac, and one with a CRC in every frame, in
# OUTDIR/adts, with facts.txt ("<file> <key> <value>": rate, channels,
# frames as ffprobe counts the packets) and beside each file:
#   <file>.packets  ffprobe's "pts,duration,size" per packet (the header included)
#   <file>.pcm      ffmpeg's decode as 16-bit little-endian PCM
# ffmpeg's encodes are without noise substitution, whose decoded noise
# depends on the frames decoded before: trims of them decode as the source.
# crc.aac is mono.aac with a CRC (ISO/IEC 13818-7 6.2.2) put into every frame.
set -euo pipefail
out="$1/adts"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f ./*.aac ./*.packets ./*.pcm facts.txt
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
fact() { echo "$1 $2 $3" >> facts.txt; }
tone() { # rate channels seconds -> wav path
  local f="$tmp/tone_$1_$2_$3.wav"
  ff -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$3" \
     -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=$1:duration=$3:seed=3" \
     -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=$([ "$2" = 1 ] && echo mono || echo stereo)" \
     -c:a pcm_s16le "$f"
  echo "$f"
}

ff -i "$(tone 22050 2 0.4)" -c:a aac -aac_pns 0 -b:a 64k -write_id3v2 1 -metadata title="In front" stereo.aac
ff -i "$(tone 16000 1 0.4)" -c:a aac -aac_pns 0 -b:a 32k -write_mpeg2 1 mono.aac
gst() { gst-launch-1.0 -q filesrc location="$1" ! wavparse ! audioconvert ! "$2" ! aacparse ! \
        audio/mpeg,stream-format=adts ! filesink location="$3"; }
gst "$(tone 24000 2 0.4)" voaacenc gst_vo.aac
gst "$(tone 32000 1 0.4)" avenc_aac gst_av.aac

python3 - mono.aac crc.aac <<'PY'
import sys
def crc16(bits):
    # x^16 + x^15 + x^2 + 1, all ones at the start (ISO/IEC 13818-7 6.2.2).
    c = 0xFFFF
    for b in bits:
        top = (c >> 15) & 1
        c = (c << 1) & 0xFFFF
        if top ^ b:
            c ^= 0x8005
    return c
def bits_of(data, n):
    return [(data[i // 8] >> (7 - i % 8)) & 1 for i in range(n)]
d, out, pos = open(sys.argv[1], "rb").read(), bytearray(), 0
while pos + 7 <= len(d):
    h = bytearray(d[pos:pos + 7])
    length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5)
    body = d[pos + 7:pos + length]
    assert (h[1] & 1) == 1 and (h[6] & 3) == 0
    h[1] &= 0xFE
    length += 2
    h[3] = (h[3] & 0xFC) | (length >> 11)
    h[4] = (length >> 3) & 0xFF
    h[5] = (h[5] & 0x1F) | ((length & 7) << 5)
    # The header and the first 192 bits of the one raw data block.
    crc = crc16(bits_of(bytes(h), 56) + bits_of(body, min(192, len(body) * 8)))
    out += h + bytes([crc >> 8, crc & 0xFF]) + body
    pos += length - 2
open(sys.argv[2], "wb").write(out)
PY

for f in stereo.aac mono.aac crc.aac gst_vo.aac gst_av.aac; do
  ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration,size -of csv=p=0 "$f" > "$f.packets"
  fact "$f" frames "$(wc -l < "$f.packets")"
  fact "$f" rate "$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$f")"
  fact "$f" channels "$(ffprobe -v error -show_entries stream=channels -of csv=p=0 "$f")"
  ff -i "$f" -f s16le -c:a pcm_s16le "$f.pcm"
done
