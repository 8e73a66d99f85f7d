#!/usr/bin/env python3
"""MP3 trims into MP3, checked with two independent decoders: mpg123, which
hides the encoder delay and padding of the written info frame, must give the
source's decoded samples over the range exactly; ffmpeg must too where it
honours the info frame, and otherwise its decode of all frames must hold the
source's samples from the stated delay on. Every frame written is a source
frame as it was, in order; the tags around them are the source's bytes; the
info frame's counts and checksums describe the file.

usage: qnedit_mp3_trim_test.py QNEDIT MEDIA_DIR
"""
import array
import json
import os
import struct
import subprocess
import sys
import tempfile

QNEDIT, MEDIA = sys.argv[1], os.path.join(sys.argv[2], "mp3trim")
failures = []
made_frames = 0


def run(*cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def samples(raw):
    a = array.array("h")
    a.frombytes(raw)
    return a


def mpg123(path):
    return samples(run("mpg123", "-q", "-s", path).stdout)


def ffmpeg(path):
    return samples(run("ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-").stdout)


sources = {}


def decoded(path):
    """The source's decodes by both decoders, once."""
    if path not in sources:
        sources[path] = (mpg123(path), ffmpeg(path))
    return sources[path]


def check(name, ok, detail=""):
    if not ok:
        failures.append(name + (": " + detail if detail else ""))


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


BITRATES = [[0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]]


def frame_bytes(h):
    version, rate_index = (h[1] >> 3) & 3, (h[2] >> 2) & 3
    rate = [44100, 48000, 32000][rate_index] >> {3: 0, 2: 1, 0: 2}[version]
    kbit = BITRATES[0 if version == 3 else 1][h[2] >> 4]
    return (144 if version == 3 else 72) * kbit * 1000 // rate + ((h[2] >> 1) & 1)


def layout(data):
    """(bytes before the frames, frames as bytes, bytes after them)."""
    at = 0
    while data[at:at + 3] == b"ID3":
        s = data[at + 6:at + 10]
        at += 10 + (s[0] << 21 | s[1] << 14 | s[2] << 7 | s[3]) + (10 if data[at + 5] & 0x10 else 0)
    front, frames = at, []
    while at + 4 <= len(data) and data[at] == 0xFF and (data[at + 1] & 0xE6) == 0xE2:
        n = frame_bytes(data[at:at + 4])
        if at + n > len(data):
            break
        frames.append(data[at:at + n])
        at += n
    return data[:front], frames, data[at:]


def side_info_bytes(frame):
    mono, mpeg1 = (frame[3] >> 6) == 3, ((frame[1] >> 3) & 3) == 3
    return (17 if mpeg1 and mono else 32 if mpeg1 else 9 if mono else 17) + (0 if frame[1] & 1 else 2)


def info_frame(frame):
    """Xing fields and the extension's of an info frame, or None."""
    x = 4 + side_info_bytes(frame)
    if frame[x:x + 4] not in (b"Xing", b"Info"):
        return None
    flags, count, size = struct.unpack(">III", frame[x + 4:x + 16])
    lame = x + 8 + 4 + 4 + 100 + 4 if flags == 15 else None
    info = {"frames": count, "bytes": size}
    if lame is not None:
        t = frame[lame:lame + 36]
        info.update(delay=t[21] << 4 | t[22] >> 4, padding=(t[22] & 15) << 8 | t[23],
                    length=struct.unpack(">I", t[28:32])[0], music_crc=struct.unpack(">H", t[32:34])[0],
                    tag_crc=struct.unpack(">H", t[34:36])[0], tag_crc_want=crc16(frame[:lame + 34]), name=t[:9])
    return info


def probe(path):
    return json.loads(run(QNEDIT, "--quiet", "probe", "--json", path).stdout)


def check_trim(work, name, start, end=None):
    src = os.path.join(MEDIA, name)
    out = os.path.join(work, "%s_%s.mp3" % (name, start))
    label = "%s [%s, %s)" % (name, start, end)
    cmd = [QNEDIT, "--quiet", "trim", src, out, "--start", str(start)] + (["--end", str(end)] if end else [])
    try:
        note = run(*cmd).stderr.decode()
    except subprocess.CalledProcessError as e:
        check(label, False, e.stderr.decode(errors="replace").strip())
        return
    data, source = open(out, "rb").read(), open(src, "rb").read()
    s_front, s_frames, s_end = layout(source)
    o_front, o_frames, o_end = layout(data)
    check(label + " tags in front", o_front == s_front)
    check(label + " tags at the end", o_end == s_end)
    info = info_frame(o_frames[0])
    audio = o_frames[1:]
    src_audio = s_frames[1:] if info_frame(s_frames[0]) else s_frames
    # A frame made to carry the bit reservoir may come first: silent, no side information.
    made = 1 if audio and audio[0] not in src_audio else 0
    global made_frames
    made_frames += made
    check(label + " made frame", not made or not any(audio[0][4:4 + side_info_bytes(audio[0])]))
    first = next((i for i in range(len(src_audio)) if src_audio[i:i + len(audio) - made] == audio[made:]), None)
    check(label + " frames copied in order", first is not None and len(audio) > made)
    check(label + " counts", info["frames"] == len(audio) and info["bytes"] == sum(map(len, o_frames)) == info["length"],
          str(info))
    check(label + " checksums", info["tag_crc"] == info["tag_crc_want"] and
          info["music_crc"] == crc16(b"".join(audio)))

    track = probe(out)["tracks"][0]
    rate = track["sampleRate"]
    channels = 1 if (s_frames[1][3] >> 6) == 3 else 2
    # Without a delay stated in the source, decoders give all its samples and
    # the trim takes the usual 576 + 529 for the encoder's, and says so.
    stated = "delay" in (info_frame(s_frames[0]) or {})
    check(label + " note", stated or "576 + 529" in note, note)
    skip = 0 if stated else 1105
    s0 = round(start * rate)
    want, want_ff = decoded(src)
    s1 = round(end * rate) if end else len(want) // channels - skip
    n = s1 - s0
    check(label + " probe", track["durationUs"] == n * 1000000 // rate and
          track["encoderDelay"] == info["delay"] + 529 and track["encoderPadding"] == info["padding"] - 529, str(track))
    # mpg123's synthesis filter rounds by where in its 16-step cycle decoding
    # started: samples may differ by one step, no more.
    got, want_range = mpg123(out), want[(skip + s0) * channels:(skip + s1) * channels]
    check(label + " mpg123", len(got) == len(want_range) and all(abs(a - b) <= 1 for a, b in zip(got, want_range)),
          "%d samples, %d wanted" % (len(got) // channels, n))

    # ffmpeg takes the delay and padding from known encoders' names only: then
    # the same samples, else all decoded with the cut at the stated delay.
    got, want = ffmpeg(out), want_ff
    if stated:
        unhidden = len(got) // channels - n
        # (ffmpeg 5.1 hides the delay and padding of a file of five frames only in part.)
        check(label + " ffmpeg", unhidden == 0 and
              got[:n * channels] == want[s0 * channels:s1 * channels], "%d samples decoded" % (len(got) // channels))
    else:
        at = info["delay"] + 529
        check(label + " ffmpeg frame boundaries",
              got[at * channels:(at + n) * channels] == want[(skip + s0) * channels:(skip + s1) * channels],
              "%d samples decoded" % (len(got) // channels))


def check_refusals(work):
    """Damage inside the range, a file cut short and other formats: refused
    with their cause, nothing written."""
    data = bytearray(open(os.path.join(MEDIA, "lame_cbr_cover.mp3"), "rb").read())
    damaged, short = os.path.join(work, "damaged.mp3"), os.path.join(work, "short.mp3")
    at = data.find(b"\xff\xfb", len(data) // 2)
    open(damaged, "wb").write(data[:at] + b"\x11" * 600 + data[at + 600:])
    open(short, "wb").write(data[:len(data) * 2 // 3])
    for src, cause in ((damaged, "damaged after 0.9"), (short, "damaged after 1.2"),
                       (os.path.join(MEDIA, "..", "adts", "stereo.aac"), "mp3 output takes one audio/mpeg track")):
        out = os.path.join(work, "refused.mp3")
        r = subprocess.run([QNEDIT, "--quiet", "trim", src, out, "--start", "0.2"], stderr=subprocess.PIPE)
        check("refused " + os.path.basename(src), r.returncode == 1 and cause in r.stderr.decode() and
              not os.path.exists(out), r.stderr.decode())


def main():
    with tempfile.TemporaryDirectory() as work:
        for i, name in enumerate(sorted(os.listdir(MEDIA))):
            check_trim(work, name, 0.3137, 1.2071)
            check_trim(work, name, 0.0) if i % 2 else check_trim(work, name, 1.0, 1.1)
        # A cut at the very first sample and one that ends on a frame boundary.
        check_trim(work, "lame_cbr_cover.mp3", 0.0, 1152 * 20 / 44100)
        check_trim(work, "lame_mpeg2.mp3", 576 * 7 / 22050, 1.9)
        check_refusals(work)
    # Low-bitrate VBR frames draw on more frames than the delay field hides.
    check("a frame made for the bit reservoir", made_frames > 0)
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)


main()
