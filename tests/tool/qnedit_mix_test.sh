#!/usr/bin/env bash
# Mixing background audio of every kind, into audio and into a video: the
# video's packets unchanged, the audio as long as the recording and where
# ffmpeg places it, compressed backgrounds mixed as their PCM would be, and
# damage reported. Needs ffmpeg and ffprobe.
set -u
qnedit=$1
samples=$2
media=$(cd "$(dirname "$0")/../media" && pwd)
source "$(dirname "$0")/checks.sh"
q() { "$qnedit" --quiet "$@"; }
ff() { ffmpeg -nostdin -v error -y "$@"; }
# Video packets as (size, hash) and their times in ms: the bytes and times,
# not the time base or the order of muxing.
packets() { ffmpeg -nostdin -v error -i "$1" -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5, $6}'; }
packet_times() { ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$1" | awk '{printf "%.3f\n", $1}'; }
decoded_seconds() {  # the audio ffmpeg decodes, in seconds
  ffmpeg -nostdin -v error -i "$1" -map 0:a -f s16le -ac 1 -ar 44100 - | wc -c | awk '{print $1 / 88200}'
}
clean_decode() { [ -z "$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)" ]; }

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "skip: ffmpeg and ffprobe are needed"; exit 0
fi

# Same mix with a compressed background as with ffmpeg's decode of it as WAV.
cat >"$work/compare.py" <<'PY'
import sys, wave, array
def pcm(path):
    w = wave.open(path)
    return w.getnchannels(), w.getframerate(), array.array('h', w.readframes(w.getnframes()))
a, b = pcm(sys.argv[1]), pcm(sys.argv[2])
assert a[:2] == b[:2], (a[:2], b[:2])
assert len(a[2]) == len(b[2]), (len(a[2]), len(b[2]))
worst = max((abs(x - y) for x, y in zip(a[2], b[2])), default=0)
assert worst <= int(sys.argv[3]), worst
PY
for bgm in mp3/vbr_tags.mp3 mp4/aac.m4a audio/stereo.ogg audio/nb.amr audio/dtx_nb.amr audio/dtx_wb.awb \
           foreign/chain_three.ogg foreign/phone_chain.oga; do
  n=$(basename "$bgm")
  # An Ogg stream ends at its last granule position (Vorbis I, A.2), inside
  # the last packet; ffmpeg's WAV keeps the whole packet.
  trim=()
  [[ $n == *.ogg ]] && trim=(-af "atrim=end_sample=$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$media/$bgm")")
  if [[ $n == *.amr || $n == *.awb ]]; then
    sox "$media/$bgm" -b 16 "$work/bgm_$n.wav"  # the 3GPP reference decoder, DTX pauses included
  elif [[ $n == *chain* ]]; then
    command -v oggdec >/dev/null || continue
    oggdec -Q -o "$work/bgm_$n.wav" "$media/$bgm"  # every link, each with its own set-up
  else
    ff -i "$media/$bgm" -map 0:a "${trim[@]}" -c:a pcm_s16le "$work/bgm_$n.wav"
  fi
  check "mix with $n" q mix "$samples/voice.flac" "$media/$bgm" "$work/mix_$n.wav" --offset 250 --bgm-gain -3
  q mix "$samples/voice.flac" "$work/bgm_$n.wav" "$work/ref_$n.wav" --offset 250 --bgm-gain -3 2>/dev/null
  check "$n mixes as its PCM does" python3 "$work/compare.py" "$work/mix_$n.wav" "$work/ref_$n.wav" 3
done

# Into the video: every video packet kept, AAC as long as the video within
# one AAC frame, a clean decode, the rotation carried.
check "mix into a video" q mix "$samples/clip.mp4" "$media/mp3/vbr_tags.mp3" "$work/clip_bgm.mp4" --offset 0 --loop
check "video packets unchanged" cmp <(packets "$samples/clip.mp4") <(packets "$work/clip_bgm.mp4")
check "video times unchanged" cmp <(packet_times "$samples/clip.mp4") <(packet_times "$work/clip_bgm.mp4")
video=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$samples/clip.mp4")
check "audio lasts as long as the video" near "$(decoded_seconds "$work/clip_bgm.mp4")" "$video" 0.0233
check "ffmpeg decodes it cleanly" clean_decode "$work/clip_bgm.mp4"
check "rotation carried" bash -c "'$qnedit' probe --json '$work/clip_bgm.mp4' | grep -q '\"orientation\": 270'"
check "a video needs an mp4" bash -c "! '$qnedit' --quiet mix '$samples/clip.mp4' '$samples/music.wav' '$work/x.m4a' 2>/dev/null"
check "m4a main gives m4a" q mix "$media/mp4/aac.m4a" "$samples/music.wav" "$work/aac_bgm.m4a" --offset 0
check "m4a out is one AAC track" bash -c "[ \"\$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '$work/aac_bgm.m4a')\" = aac ]"
check "m4a out keeps the length" near "$(decoded_seconds "$work/aac_bgm.m4a")" "$(decoded_seconds "$media/mp4/aac.m4a")" 0.0233

# The encoder's output lines up with its input: main audio only, through AAC
# and ffmpeg's decoder, against the FLAC decoded directly.
q mix "$samples/voice.flac" "$samples/music.wav" "$work/voice.m4a" --mixer 0 --offset 0 2>/dev/null
ff -i "$work/voice.m4a" -map 0:a -f s16le -ac 1 "$work/voice_aac.raw"
ff -i "$samples/voice.flac" -f s16le -ac 1 "$work/voice_flac.raw"
check "AAC lines up with the source within 1 ms" python3 - "$work/voice_flac.raw" "$work/voice_aac.raw" <<'PY'
import sys, array
a, b = (array.array('h', open(p, 'rb').read()) for p in sys.argv[1:3])
assert abs(len(a) - len(b)) < 1024, (len(a), len(b))
start, n, reach = 44100, 6000, 300
# The least difference, not the largest product: a chord's correlation
# peaks a period away as well.
def error(lag):
    return sum((a[start + i] - b[start + i + lag]) ** 2 for i in range(0, n, 3))
best = min(range(-reach, reach + 1), key=error)
assert abs(best) <= 44, best
PY

# --loop repeats a short background; without it the end is silent.
q mix "$samples/voice.flac" "$samples/music.wav" "$work/once.wav" --mixer 1 --offset 0 2>/dev/null
q mix "$samples/voice.flac" "$samples/music.wav" "$work/looped.wav" --mixer 1 --offset 0 --loop 2>/dev/null
cat >"$work/tail.py" <<'PY'
import sys, wave, array
w = wave.open(sys.argv[1])
rate, ch = w.getframerate(), w.getnchannels()
s = array.array('h', w.readframes(w.getnframes()))
tail = s[int(6.5 * rate) * ch:]
loud = max(abs(x) for x in tail)
assert (loud > 1000) == (sys.argv[2] == 'loud'), loud
PY
check "without --loop the end is silent" python3 "$work/tail.py" "$work/once.wav" quiet
check "with --loop the background goes on" python3 "$work/tail.py" "$work/looped.wav" loud

# Where the background starts, to the sample: found by cross-correlation
# against ffmpeg's own conversion of it to the main rate (soxr, as ours).
# Noise, so that the correlation has one sharp peak.
noise() { ff -f lavfi -i "anoisesrc=color=white:amplitude=0.4:sample_rate=$1:duration=$2:seed=$3" "${@:5}" -c:a pcm_s16le "$work/$4"; }
noise 44100 3 1 main44.wav
noise 22050 3 2 bgm22.wav -af "pan=stereo|c0=c0|c1=-0.5*c0"
noise 48000 3 3 short48.wav
noise 48000 55 4 long48.wav
cat >"$work/locate.py" <<'PY'
# locate.py MIX BGM RATE LAG [MAIN]: MIX holds BGM (at RATE) from frame LAG on
# (LAG < 0: its first -LAG frames skipped), silence before, or MAIN's frames
# when MAIN is given (the mixer that lets the main through until then).
import sys, array, subprocess
def pcm(path, rate):
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-af', 'aresample=%s:resampler=soxr' % rate,
                          '-f', 's16le', '-ac', '1', '-'], capture_output=True, check=True).stdout
    return array.array('h', raw)
rate, lag = int(sys.argv[3]), int(sys.argv[4])
mix, bgm = pcm(sys.argv[1], rate), pcm(sys.argv[2], rate)
start = max(lag, 0)
before = pcm(sys.argv[5], rate)[:start] if len(sys.argv) > 5 else array.array('h', bytes(2 * start))
assert mix[:start] == before, 'not what comes before the background'
def corr(k, at, n=3000):
    a, b = mix[at:at + n], bgm[at - k:at - k + n]
    return sum(x * y for x, y in zip(a, b)) / (sum(x * x for x in a) * sum(y * y for y in b)) ** 0.5
for at in (start + 50, start + rate // 5):  # at the start and further in
    best = max(range(lag - 40, lag + 41), key=lambda k: corr(k, at))
    assert best == lag and corr(lag, at) > 0.95, (at, best, lag, corr(lag, at))
PY
at() {  # at MIX BGM RATE LAG [MAIN] -- mix arguments...
  local mix=$1 bgm=$2 rate=$3 lag=$4 main=""; shift 4
  [ "$1" != -- ] && { main=$1; shift; }
  shift
  q mix "$@" "$work/$mix" && python3 "$work/locate.py" "$work/$mix" "$work/$bgm" "$rate" "$lag" $main
}
check "offset 500 ms at another rate" at m1.wav bgm22.wav 44100 22050 -- "$work/main44.wav" "$work/bgm22.wav" --offset 500 --mixer 1
check "offset -700 ms at another rate" at m2.wav bgm22.wav 44100 -30870 -- "$work/main44.wav" "$work/bgm22.wav" --offset -700 --mixer 1
check "background over main starts at the offset" at m3.wav bgm22.wav 44100 13230 "$work/main44.wav" -- \
  "$work/main44.wav" "$work/bgm22.wav" --offset 300 --mixer 3
check "offset 50 s into the main" at m4.wav short48.wav 48000 2400000 -- "$work/long48.wav" "$work/short48.wav" --offset 50000 --mixer 1
printf '[NewFeatures]\nmediaeditor_audio_bgmsync = -50000\n' >"$work/settings.ini"
check "device offset skips 50 s of the background" env KESTRO_SETTINGS="$work/settings.ini" \
  bash -c "$(declare -f q ff at); qnedit='$qnedit' work='$work'; at m5.wav long48.wav 48000 -2400000 -- '$work/short48.wav' '$work/long48.wav' --mixer 1"

# Inputs without audio: one line naming the file, nothing written, and no
# endless loop over an empty background.
ff -f lavfi -i anullsrc=r=44100:cl=mono -t 0 -c:a pcm_s16le "$work/empty.wav"
ff -f lavfi -i anullsrc=r=44100:cl=mono -t 0 "$work/empty.ogg"
for e in empty.wav empty.ogg; do
  check "empty background $e refused" expect_status 1 timeout -k 2 20 "$qnedit" mix "$samples/voice.flac" "$work/$e" "$work/none.wav" --loop
  check "empty main $e refused" expect_status 1 "$qnedit" mix "$work/$e" "$samples/music.wav" "$work/none.wav"
done
check "nothing written without audio" test ! -e "$work/none.wav"
python3 - "$work/short48.wav" "$work/slow.wav" <<'PY'
import sys, struct
d = bytearray(open(sys.argv[1], 'rb').read()); d[24:32] = struct.pack('<II', 1, 2); open(sys.argv[2], 'wb').write(d)
PY
check "1 Hz background refused with its rate" bash -c "'$qnedit' mix '$samples/voice.flac' '$work/slow.wav' '$work/none.wav' 2>&1 | grep -q '1 Hz cannot be mixed'"

# A truncated video: damage reported, nothing written; kept with --salvage.
head -c 250000 "$samples/clip.mp4" >"$work/cut.mp4"
check "truncated video refused" bash -c "! '$qnedit' --quiet mix '$work/cut.mp4' '$samples/music.wav' '$work/bad.mp4' 2>'$work/err.txt' && grep -q damaged '$work/err.txt'"
check "no output from damage" test ! -e "$work/bad.mp4"
check "salvaged" q mix "$work/cut.mp4" "$samples/music.wav" "$work/salvaged.mp4" --salvage

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
