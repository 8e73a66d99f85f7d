#!/usr/bin/env bash
# qnedit split and the FLAC and AMR cuts as a user runs them: the words, the
# parts' names, exit statuses and one-line refusals; the content of parts and
# cuts is checked by the engine's tests.
set -u
qnedit=$1
samples=$2
media=$3
source "$(dirname "$0")/checks.sh"
wav=$samples/music.wav

check "help names the options" bash -c "'$qnedit' split --help | grep -q -- '--every SEC'"
check "listed among the commands" bash -c "'$qnedit' --help | grep -q '^  split '"
mkdir "$work/parts"
check "split at clock times" "$qnedit" --quiet split "$wav" --at 0:01.5,0:04 -o "$work/parts/"
check "three parts, named from IN" bash -c "[ \"\$(ls '$work/parts')\" = \"\$(printf 'music-001.wav\nmusic-002.wav\nmusic-003.wav')\" ]"
check "music-001.wav lasts 1.5 s" bash -c "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '$work/parts/music-001.wav' | grep -qx 33075"
check "the parts are listed" bash -c "'$qnedit' split '$wav' --every 2.5 -o '$work/parts' --name n | grep -qx '$work/parts/n-003.wav'"

check "existing parts: a usage error" expect_status 2 "$qnedit" split "$wav" --every 3 -o "$work/parts"
check "the refusal names the part" grep -q "music-001.wav: exists; --force replaces it" "$work/err.txt"
before=$(md5sum < "$work/parts/music-002.wav")
check "nothing replaced" bash -c "[ \"\$(md5sum < '$work/parts/music-002.wav')\" = '$before' ]"
check "--force replaces them" "$qnedit" --quiet split "$wav" --every 3 -o "$work/parts" --force
check "two parts now, the third kept" bash -c "[ \"\$(md5sum < '$work/parts/music-002.wav')\" != '$before' ] && [ -f '$work/parts/music-003.wav' ]"

for bad in "--at 2,1:does not come after" "--at 7:past the end" "--every 0:longer than 0" "--at 1 --every 2:--at T1,T2" \
           "--at x:not a number"; do
  words=${bad%:*}
  check "split $words is a usage error" expect_status 2 "$qnedit" split "$wav" $words -o "$work/parts"
  check "split $words names it" grep -q -- "${bad##*:}" "$work/err.txt"
done
check "no -o: a usage error" expect_status 2 "$qnedit" split "$wav" --at 1
check "a missing folder" expect_status 2 "$qnedit" split "$wav" --at 1 -o "$work/none"
check "no temporaries left" bash -c "! ls -A '$work/parts' | grep -q qnedit"

check "FLAC cut" "$qnedit" --quiet cut "$media/audio/b4096.flac" "$work/cut.flac" --remove 0.1-0.35,0:00.5-0:00.61
check "FLAC cut passes flac -t" flac -s -t "$work/cut.flac"
check "AMR cut" "$qnedit" --quiet cut "$media/audio/wb.awb" "$work/cut.awb" --keep 0.1-0.5
check "AMR cut holds 20 frames" bash -c "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '$work/cut.awb' | grep -qx 20"
check "FLAC into AMR refused" expect_status 1 "$qnedit" cut "$media/audio/b4096.flac" "$work/bad.amr" --keep 0-0.5
check "the refusal names IN" grep -q "b4096.flac: not an AMR file" "$work/err.txt"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
