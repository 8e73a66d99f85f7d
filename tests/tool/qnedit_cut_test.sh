#!/usr/bin/env bash
# qnedit cut as a user runs it: the words of RANGES, the exit statuses and
# the one-line refusals; what the job writes is checked by the engine's tests.
set -u
qnedit=$1
samples=$2
source "$(dirname "$0")/checks.sh"
wav=$samples/music.wav

check "keep with seconds and clock times" "$qnedit" --quiet cut "$wav" "$work/keep.wav" --keep 0-0:01.5,0:02-2.75
check "1.5 s + 0.75 s kept" bash -c "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '$work/keep.wav' | grep -qx 49612"
check "remove keeps the rest" "$qnedit" --quiet cut "$wav" "$work/rest.wav" --remove 1-5
check "6 s less 4 s" bash -c "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '$work/rest.wav' | grep -qx 44100"
check "trim takes a clock time too" "$qnedit" --quiet trim "$wav" "$work/clock.wav" --start 0:00:01 --end 0:02.5
check "trim from 1 s to 2.5 s" bash -c "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '$work/clock.wav' | grep -qx 33075"

for bad in "--keep 2-3,1-1.5:comes before" "--keep 1-3,2-4:overlaps" "--keep 2-2:is empty" "--keep 5-7:past the end" \
           "--remove 0-6:nothing would be kept" "--keep 1:61-2:not a time" "--keep 1:not a range"; do
  words=${bad%:*}
  check "cut $words is a usage error" expect_status 2 "$qnedit" cut "$wav" "$work/bad.wav" $words
  check "cut $words names it" grep -q "${bad##*:}" "$work/err.txt"
done
check "--keep and --remove together" expect_status 2 "$qnedit" cut "$wav" "$work/bad.wav" --keep 0-1 --remove 2-3
check "not a format cut can write: refused" expect_status 2 "$qnedit" cut "$wav" "$work/bad.ogg" --keep 0-1
check "refusal names what can be cut" grep -q "only WAV, FLAC, AMR and MP4" "$work/err.txt"
check "MP4: bad ranges refused as for WAV" expect_status 2 "$qnedit" cut "$samples/clip.mp4" "$work/bad.mp4" --keep 0-1,0.5-2
check "WAV into MP4: refused" expect_status 1 "$qnedit" cut "$wav" "$work/bad.mp4" --keep 0-1
check "nothing written by a refusal" bash -c "! ls '$work' | grep -q '^bad'"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
