#!/usr/bin/env bash
# qnedit join as a user runs it: chunk sets from two independent splitters
# join back into the recording they were cut from (decoded frames and audio
# compared with ffmpeg), WAV, FLAC and AMR join exactly, and a mismatch or a
# bad OUT is refused with one line and nothing written.
set -u
qnedit=$1
media=$2
source "$(dirname "$0")/checks.sh"
j=$media/join

# framemd5 hashes of one stream, in presentation order.
hashes() { ffmpeg -v error -i "$1" -map "0:$2" -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'; }
same_stream() { diff <(hashes "$1" "$3") <(hashes "$2" "$3") >/dev/null; }
# MD5 of every picture GStreamer decodes, and how many there are.
gst_pictures() {
  gst-launch-1.0 -q filesrc location="$1" ! qtdemux name=d d.video_0 ! queue ! h264parse ! avdec_h264 \
    ! videoconvert ! video/x-raw,format=I420 ! filesink location="$work/pictures.yuv" d.audio_0 ! queue ! fakesink &&
    echo "$(stat -c %s "$work/pictures.yuv") $(md5sum <"$work/pictures.yuv")"
}
same_pictures() { [ "$(gst_pictures "$1")" = "$(gst_pictures "$2")" ]; }

check "splitmuxsink chunks join" "$qnedit" --quiet join "$j"/gst_chunk0{0,1,2,3}.mp4 "$work/gst.mp4"
check "their frames are the recording's" same_stream "$j/gst_whole.mp4" "$work/gst.mp4" v
check "their audio is the recording's" same_stream "$j/gst_whole.mp4" "$work/gst.mp4" a
check "GStreamer shows the recording's pictures" same_pictures "$j/gst_whole.mp4" "$work/gst.mp4"

check "segment muxer chunks join" "$qnedit" --quiet join "$j"/ff_seg0{0,1,2}.mp4 "$work/ff.mp4"
check "their frames are the recording's" same_stream "$j/ff_whole.mp4" "$work/ff.mp4" v
check "GStreamer shows the recording's pictures" same_pictures "$j/ff_whole.mp4" "$work/ff.mp4"
# The first segment shows the encoder's priming frame the recording hid.
check "their audio is the recording's after the first segment's priming frame" \
  diff <(hashes "$j/ff_whole.mp4" a) <(hashes "$work/ff.mp4" a | tail -n +2)
check "a chunk joined to itself plays twice" "$qnedit" --quiet join "$j/gst_chunk01.mp4" "$j/gst_chunk01.mp4" "$work/twice.mp4"
check "twice the frames" diff <(hashes "$j/gst_chunk01.mp4" v; hashes "$j/gst_chunk01.mp4" v) <(hashes "$work/twice.mp4" v)

a=$media/audio
sox "$a/s16_stereo.wav" "$work/part.wav" trim 0.25 0.3
check "WAV joins" "$qnedit" --quiet join "$a/s16_stereo.wav" "$work/part.wav" "$work/joined.wav"
check "to the samples" cmp <(sox "$a/s16_stereo.wav" "$work/part.wav" -t raw -) <(sox "$work/joined.wav" -t raw -)

pcm() { flac -s -d -c --force-raw-format --endian=little --sign=signed "$@"; }
check "FLAC of whole blocks joins" "$qnedit" --quiet join "$j/fixed_a.flac" "$j/fixed_b.flac" "$work/fixed.flac"
check "flac -t passes (MD5 included)" flac -s -t "$work/fixed.flac"
check "numbered by frame, samples counted" bash -c "metaflac --show-total-samples --show-min-blocksize '$work/fixed.flac' | tr '\n' ' ' | grep -qx '7096 1024 '"
check "to the samples" cmp <(pcm "$j/fixed_a.flac" "$j/fixed_b.flac") <(pcm "$work/fixed.flac")
check "FLAC with a short last block and a variable one joins" \
  "$qnedit" --quiet join "$a/b4096.flac" "$a/vbs.flac" "$a/b4096.flac" "$work/vbs.flac"
check "flac -t passes" flac -s -t "$work/vbs.flac"
check "to the samples" cmp <(pcm "$a/b4096.flac" "$a/vbs.flac" "$a/b4096.flac") <(pcm "$work/vbs.flac")
# A seek finds frames by the sample number in their headers.
check "seeks to a sample of the second input" cmp <(pcm "$a/b4096.flac" "$a/vbs.flac" "$a/b4096.flac" | tail -c +$((60000 * 4 + 1))) \
  <(pcm --skip=60000 "$work/vbs.flac")
check "FLAC of one block size but a short last block joins" "$qnedit" --quiet join "$a/b4096.flac" "$a/b4096.flac" "$work/short.flac"
check "seeks past the short block" cmp <(pcm "$a/b4096.flac" "$a/b4096.flac" | tail -c +$((50000 * 4 + 1))) \
  <(pcm --skip=50000 "$work/short.flac")
check "24-bit FLAC joins and tests" bash -c "'$qnedit' --quiet join '$a/s24.flac' '$a/s24.flac' '$work/s24.flac' && flac -s -t '$work/s24.flac'"
check "FLAC with device items joins" "$qnedit" --quiet join "$a/items.flac" "$a/items.flac" "$work/items.flac"
check "the first input's items kept, the waveforms joined" \
  bash -c "'$qnedit' probe '$work/items.flac' | tr -s ' ' | grep -c 'user message hello-device\|waveform 6 values' | grep -qx 2"
check "AMR joins" "$qnedit" --quiet join "$a/nb.amr" "$a/dtx_nb.amr" "$work/joined.amr"
check "frame by frame" cmp <(cat "$a/nb.amr"; tail -c +7 "$a/dtx_nb.amr") "$work/joined.amr"

check "another picture size: refused" expect_status 1 "$qnedit" join "$j/gst_chunk00.mp4" "$j/wide.mp4" "$work/bad.mp4"
check "refusal names both sizes" grep -q "wide.mp4: video is 160x120, gst_chunk00.mp4's is 128x96; cannot join" "$work/err.txt"
check "other parameter sets: refused" expect_status 1 "$qnedit" join "$j/gst_chunk00.mp4" "$j/ff_seg01.mp4" "$work/bad.mp4"
check "refusal names the parameter sets" grep -q "ff_seg01.mp4: video has other parameter sets" "$work/err.txt"
check "another sample rate: refused" expect_status 1 "$qnedit" join "$a/b4096.flac" "$a/b1152.flac" "$work/bad.flac"
check "refusal names both layouts" grep -q "b1152.flac: audio is 22050 Hz, 1 channel, 16-bit, b4096.flac's is 44100 Hz, 2 channels, 16-bit" "$work/err.txt"
check "WAV into MP4: refused" expect_status 1 "$qnedit" join "$work/part.wav" "$work/part.wav" "$work/bad.mp4"
check "one input: usage" expect_status 2 "$qnedit" join "$j/gst_chunk00.mp4" "$work/bad.mp4"
check "OUT one of the inputs: usage" expect_status 2 "$qnedit" join "$work/part.wav" "$work/joined.wav" "$work/joined.wav"
check "OUT kept as it was" cmp <(sox "$a/s16_stereo.wav" "$work/part.wav" -t raw -) <(sox "$work/joined.wav" -t raw -)
head -c 30000 "$a/b4096.flac" >"$work/cut_short.flac"
check "an input cut short: refused" expect_status 1 "$qnedit" join "$a/b4096.flac" "$work/cut_short.flac" "$work/bad.flac"
check "refusal names it and where" grep -q "cut_short.flac: input is damaged after 0.372 s" "$work/err.txt"
check "nothing written by a refusal" bash -c "! ls -a '$work' | grep -q 'bad'"

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
