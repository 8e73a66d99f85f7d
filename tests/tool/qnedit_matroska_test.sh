#!/usr/bin/env bash
# The editor's commands on Matroska/WebM sources: probe states the duration
# ffprobe found, waveform and frame work on a live browser-style recording,
# an Opus WebM mixes in as background, and Matroska output is cut from
# Matroska alone.
# usage: qnedit_matroska_test.sh QNEDIT SAMPLES MEDIA
set -u
qnedit=$1 samples=$2 media=$3/matroska
. "$(dirname "$0")/checks.sh"

probe_duration() {  # probe_duration FILE US
  local seconds
  seconds=$("$qnedit" --quiet probe "$media/$1" | awk '$1 == "duration" { print $2 }')
  near "$seconds" "$(awk -v us="$2" 'BEGIN { print us / 1e6 }')" 0.0015
}
while read -r file us _; do
  check "probe $file: duration" probe_duration "$file" "$us"
done < "$media/facts.txt"
check "waveform of a live WebM" bash -c "'$qnedit' --quiet waveform '$media/live_vp8_opus.webm' | grep -q '\"count\": 100'"
check "frame of a live WebM" "$qnedit" --quiet frame "$media/live_vp8_opus.webm" --at 1.3 -o "$work/f.png"
check "frame PNG is written" test -s "$work/f.png"
check "Opus WebM as background" "$qnedit" --quiet mix "$samples/voice.flac" "$media/voip_opus.webm" "$work/mix.wav"
check "MP4 into Matroska refused" expect_status 1 "$qnedit" --quiet trim "$samples/clip.mp4" "$work/cut.mkv" --start 0.5
check "its message" grep -q "cut from Matroska/WebM only" "$work/err.txt"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
