#!/usr/bin/env python3
"""AIFF, AIFF-C, 64-bit float WAVE and ADTS AAC through the editor, checked
with ffmpeg: trims hold the source's decoded samples over the range (exact for
PCM; for AAC into M4A, the same decoder's output), probe gives the duration of
the frames, and waveform and mix take them as input.

usage: qnedit_classic_audio_test.py QNEDIT MEDIA_DIR
"""
import array
import json
import os
import subprocess
import sys
import tempfile

QNEDIT, MEDIA = sys.argv[1], sys.argv[2]
failures = []


def run(*cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def decode(path, fmt, code):
    """ffmpeg's decode as interleaved samples of an array type code."""
    a = array.array(code)
    a.frombytes(run("ffmpeg", "-v", "error", "-i", path, "-f", fmt, "-"))
    return a


def stream(path):
    return json.loads(run("ffprobe", "-v", "error", "-of", "json", "-show_streams", path))["streams"][0]


def check(name, ok, detail=""):
    if not ok:
        failures.append(name + (": " + detail if detail else ""))


def trim(src, out, start, end):
    run(QNEDIT, "--quiet", "trim", src, out, "--start", str(start), "--end", str(end))


def check_pcm_trims(work):
    # (file, ffmpeg's raw format and type code of what the track hands out, outputs)
    cases = [
        ("aiff/ff_s8.aiff", "u8", "B", ["wav"]),
        ("aiff/ff_s16.aiff", "s16le", "h", ["wav", "flac"]),
        ("aiff/crafted.aiff", "s16le", "h", ["wav"]),
        ("aiff/ff_sowt.aifc", "s16le", "h", ["wav", "flac"]),
        ("aiff/ff_alaw.aifc", "s16le", "h", ["wav"]),
        ("aiff/ff_s24.aiff", "s32le", "i", ["wav", "flac"]),
        ("aiff/sox_s24.aifc", "s32le", "i", ["wav", "flac"]),
        ("aiff/ff_s32.aiff", "s32le", "i", ["wav"]),
        ("aiff/sox_f32.aifc", "f32le", "f", ["wav"]),
    ]
    for name, fmt, code, outputs in cases:
        src = os.path.join(MEDIA, name)
        info = stream(src)
        rate, channels = int(info["sample_rate"]), int(info["channels"])
        first, last = rate // 50, rate // 50 * 4  # 20 ms to 80 ms: whole samples at every rate here
        want = decode(src, fmt, code)[first * channels:last * channels]
        for ext in outputs:
            out = os.path.join(work, os.path.basename(name) + "." + ext)
            try:
                trim(src, out, first / rate, last / rate)
            except subprocess.CalledProcessError as e:
                check("%s -> %s" % (name, ext), False, e.stderr.decode(errors="replace").strip())
                continue
            got = decode(out, fmt, code)
            check("%s -> %s" % (name, ext), got == want, "%d samples, %d wanted" % (len(got), len(want)))


def data_chunk(path):
    """The bytes of a WAVE file's data chunk, read without a decoder."""
    with open(path, "rb") as f:
        b = f.read()
    at = 12
    while at + 8 <= len(b):
        size = int.from_bytes(b[at + 4:at + 8], "little")
        if b[at:at + 4] == b"data":
            return b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def check_float64_kept(work):
    # 64-bit float stays 64-bit into WAVE, so every stored bit survives a
    # trim or cut (AIFF-C's big-endian samples only byte-swapped).
    for name in ("aiff/sox_f64.wav", "aiff/ff_f64.wav", "aiff/ff_f64_ext.wav", "aiff/sox_f64.aifc",
                 "aiff/ff_f64.aifc"):
        src = os.path.join(MEDIA, name)
        info = stream(src)
        frame = 8 * int(info["channels"])
        rate = int(info["sample_rate"])
        stored = data_chunk(src) if name.endswith(".wav") else run("ffmpeg", "-v", "error", "-i", src, "-f", "f64le", "-")
        first, last = rate // 50, rate // 50 * 4
        outs = [("trim", os.path.join(work, os.path.basename(name) + ".f64.wav"), stored[first * frame:last * frame])]
        trim(src, outs[0][1], first / rate, last / rate)
        if name.endswith(".wav"):
            # cut keeps 20-40 ms and 60-80 ms
            out = os.path.join(work, os.path.basename(name) + ".cut.wav")
            run(QNEDIT, "--quiet", "cut", src, out, "--keep", "0.02-0.04,0.06-0.08")
            a, b, c, d = (rate * ms // 1000 * frame for ms in (20, 40, 60, 80))
            outs.append(("cut", out, stored[a:b] + stored[c:d]))
        for how, out, want in outs:
            codec = stream(out)["codec_name"]
            got = data_chunk(out)
            check("%s %s 64-bit" % (name, how), codec == "pcm_f64le" and got == want,
                  "%s, %d bytes, %d wanted" % (codec, len(got), len(want)))


def check_adts(work):
    for name in ("adts/stereo.aac", "adts/mono.aac", "adts/crc.aac"):
        src = os.path.join(MEDIA, name)
        rate, channels = int(stream(src)["sample_rate"]), int(stream(src)["channels"])
        frames = int(run("ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                         "-of", "csv=p=0", src))
        probed = run(QNEDIT, "probe", src).decode()
        check(name + " probe", "%.3f s" % (frames * 1024 / rate) in probed, probed)
        start, end = 0.1, 0.3
        out = os.path.join(work, os.path.basename(name) + ".m4a")
        trim(src, out, start, end)
        # The edit list hides the frame kept before --start; ffmpeg shows the
        # rest of the last frame past --end, so only the range is compared.
        check(name + " -> m4a duration", abs(float(stream(out)["duration"]) - (end - start)) < 1e-3)
        first, count = round(start * rate) * channels, round((end - start) * rate) * channels
        want = decode(src, "s16le", "h")[first:first + count]
        got = decode(out, "s16le", "h")[:count]
        check(name + " -> m4a", got == want, "%d samples, %d wanted" % (len(got), len(want)))


def adts_payloads(path):
    data, at, out = open(path, "rb").read(), 0, []
    if data[:3] == b"ID3":
        at = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
    while at + 7 <= len(data):
        length = (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        out.append(data[at + (7 if data[at + 1] & 1 else 9):at + length])
        at += length
    return out


def check_adts_to_adts(work):
    """Frames copied as they are behind headers of their own (the source's CRC
    left out); decoded, the same samples from the second frame on (the first
    lacks the frame it overlaps with)."""
    for name in ("adts/stereo.aac", "adts/crc.aac", "adts/gst_vo.aac"):
        src = os.path.join(MEDIA, name)
        out = os.path.join(work, "cut_" + os.path.basename(name))
        trim(src, out, 0.1, 0.3)
        source, cut = adts_payloads(src), adts_payloads(out)
        first = next((i for i in range(len(source)) if source[i:i + len(cut)] == cut), None)
        rate, channels = int(stream(src)["sample_rate"]), int(stream(src)["channels"])
        check(name + " -> aac frames", first is not None and first * 1024 <= 0.1 * rate < (first + 1) * 1024 and
              (first + len(cut)) * 1024 >= 0.3 * rate > (first + len(cut) - 1) * 1024, str(first))
        if first is None:
            continue
        want = decode(src, "s16le", "h")[(first + 1) * 1024 * channels:(first + len(cut)) * 1024 * channels]
        got = decode(out, "s16le", "h")[1024 * channels:]
        check(name + " -> aac decoded", got == want, "%d samples, %d wanted" % (len(got), len(want)))


def check_waveform_and_mix(work):
    for name in ("aiff/sox_s24.aifc", "aiff/ff_f64.wav", "adts/stereo.aac"):
        src = os.path.join(MEDIA, name)
        values = json.loads(run(QNEDIT, "waveform", src))
        check(name + " waveform", any(v > 0 for v in values.get("values", [])), str(values)[:200])
    out = os.path.join(work, "mixed.wav")
    run(QNEDIT, "--quiet", "mix", os.path.join(MEDIA, "aiff/ff_s16.aiff"), os.path.join(MEDIA, "adts/mono.aac"), out)
    check("mix of AIFF and ADTS", int(stream(out)["sample_rate"]) == 11025)


with tempfile.TemporaryDirectory() as work:
    check_pcm_trims(work)
    check_float64_kept(work)
    check_adts(work)
    check_adts_to_adts(work)
    check_waveform_and_mix(work)
for f in failures:
    print("FAIL", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
