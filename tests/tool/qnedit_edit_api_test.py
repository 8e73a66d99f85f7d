#!/usr/bin/env python3
"""qnedit edit: the editor's HTTP API, its refusals, its exports and its end.

usage: qnedit_edit_api_test.py QNEDIT SAMPLES_DIR MEDIA_DIR
"""
import http.client
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import wave

QNEDIT, SAMPLES, MEDIA = sys.argv[1:4]
failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Server:
    def __init__(self, files, out_dir):
        env = dict(os.environ, QNEDIT_NO_BROWSER="1")
        self.proc = subprocess.Popen([QNEDIT, "edit", *files, "--out", out_dir], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)
        line = self.proc.stdout.readline().strip()
        url = urllib.parse.urlsplit(line)
        assert url.hostname == "127.0.0.1" and url.path == "/", line
        self.port = url.port
        self.token = urllib.parse.parse_qs(url.query)["token"][0]
        assert len(self.token) == 32 and int(self.token, 16) >= 0, line

    def request(self, method, path, body=None, headers=None, token=True):
        if token:
            path += ("&" if "?" in path else "?") + "token=" + self.token
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        data = response.read()
        conn.close()
        return response, data

    def json(self, method, path, body=None):
        response, data = self.request(method, path, body=json.dumps(body) if body is not None else None)
        return response.status, json.loads(data) if data else None

    def stop(self, sig=signal.SIGINT):
        self.proc.send_signal(sig)
        return self.proc.wait(timeout=30)


def listing(folder):
    return sorted(os.listdir(folder))


def wav_frames(path):
    with wave.open(path) as w:
        return w.getnchannels(), w.getframerate(), w.readframes(w.getnframes())


def write_long_wav(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        second = b"".join(struct.pack("<hh", int(9000 * math.sin(i / 9)), int(-7000 * math.sin(i / 13)))
                          for i in range(44100))
        w.writeframes(second * seconds)


def write_ramp_wav(path):
    # Rising throughout: every pixel's min and max lie on its edges.
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(struct.pack("<160000h", *[i // 3 - 30000 for i in range(160000)]))


def wait_export(server, export_id, until=("done", "failed", "cancelled"), timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        status, state = server.json("GET", "/api/exports/" + export_id)
        if state["state"] in until:
            return state
        time.sleep(0.02)
    raise AssertionError("export %s did not reach %s" % (export_id, until))


def test_access(s):
    # The printed address sets the cookie the page then relies on.
    response, page = s.request("GET", "/")
    cookie = response.getheader("Set-Cookie", "")
    check(response.status == 200 and b"<html" in page.lower(), "the page is served")
    check(cookie.startswith("qntoken=" + s.token) and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
          "the token cookie: " + cookie)
    response, _ = s.request("GET", "/api/project", headers={"Cookie": "other=1; qntoken=" + s.token}, token=False)
    check(response.status == 200, "the cookie alone admits")
    # Another session on this host replaced qntoken; the one named for our port still admits.
    cookies = "qntoken=%s; qntoken_%d=%s" % ("1" * 32, s.port, s.token)
    response, _ = s.request("GET", "/api/project", headers={"Cookie": cookies}, token=False)
    check(response.status == 200 and ("qntoken_%d=" % s.port) in str(s.request("GET", "/")[0].msg), "the port's cookie")
    for asset, kind in (("/app.js", "text/javascript"), ("/app.css", "text/css")):
        response, _ = s.request("GET", asset)
        check(response.status == 200 and response.getheader("Content-Type").startswith(kind), asset)
    other = "%d" % (s.port + 1 if s.port < 65535 else s.port - 1)
    refusals = [
        ("no token", {}, False),
        ("a wrong token", {"Cookie": "qntoken=" + "0" * 32}, False),
        ("a foreign Host", {"Host": "evil.example:%d" % s.port}, True),
        ("another port in Host", {"Host": "127.0.0.1:" + other}, True),
        ("a foreign Origin", {"Origin": "http://evil.example"}, True),
        ("an Origin of another port", {"Origin": "http://localhost:" + other}, True),
        ("a null Origin", {"Origin": "null"}, True),
    ]
    for what, headers, token in refusals:
        for path in ("/", "/api/project", "/api/files/f1/media"):
            response, data = s.request("GET", path, headers=headers, token=token)
            check(response.status == 403 and "error" in json.loads(data), "%s refused on %s (%d)" % (what, path, response.status))
    response, _ = s.request("GET", "/api/project", headers={"Host": "localhost:%d" % s.port,
                                                           "Origin": "http://localhost:%d" % s.port})
    check(response.status == 200, "localhost as Host and Origin is ours")
    for path in ("/api/files/f99/media", "/api/files/x1/media", "/api/files/../media", "/api/exports/e99", "/nothing.js"):
        response, _ = s.request("GET", path)
        check(response.status == 404, "unknown %s is 404 (%d)" % (path, response.status))


def test_reading(s, wav_path, video_path):
    status, project = s.json("GET", "/api/project")
    files = project["files"]
    check(status == 200 and [f["role"] for f in files][:2] == ["main", "extra"], "project roles")
    check(files[1]["probe"]["tracks"][0]["mime"] == "video/avc", "the probe is the probe's JSON")
    ids = {f["name"]: f["id"] for f in files}

    # Media: whole and by range, as the files' own bytes.
    source = open(video_path, "rb").read()
    response, data = s.request("GET", "/api/files/%s/media" % ids["clip.mp4"])
    check(response.status == 200 and data == source and response.getheader("Content-Type") == "video/mp4", "media whole")
    response, data = s.request("GET", "/api/files/%s/media" % ids["clip.mp4"], headers={"Range": "bytes=1000-1999"})
    check(response.status == 206 and data == source[1000:2000] and
          response.getheader("Content-Range") == "bytes 1000-1999/%d" % len(source), "media range")
    response, data = s.request("GET", "/api/files/%s/media" % ids["clip.mp4"], headers={"Range": "bytes=-100"})
    check(response.status == 206 and data == source[-100:], "media suffix range")

    # The waveform of a span, against min/max computed here from the WAV.
    channels, rate, pcm = wav_frames(wav_path)
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    start_us, end_us, pixels = 1000000, 2500000, 300
    status, w = s.json("GET", "/api/files/%s/waveform?start=%d&end=%d&pixels=%d" % (ids["music.wav"], start_us, end_us, pixels))
    first, last = round(start_us * rate / 1e6), round(end_us * rate / 1e6)
    spp = -(-(last - first) // pixels)
    check(status == 200 and w["version"] == 2 and w["channels"] == channels and w["sample_rate"] == rate and
          w["bits"] == 16 and w["samples_per_pixel"] == spp and w["length"] == -(-(last - first) // spp), "waveform header")
    expected = []
    for p in range(w["length"]):
        lo, hi = first + p * spp, min(last, first + (p + 1) * spp)
        for c in range(channels):
            values = samples[lo * channels + c:hi * channels:channels]
            expected += [min(values), max(values)]
    check(w["data"] == expected, "waveform data is each pixel's min and max")
    response, dat = s.request("GET", "/api/files/%s/waveform?start=%d&end=%d&pixels=%d&format=dat&bits=8" %
                              (ids["music.wav"], start_us, end_us, pixels))
    header = struct.unpack("<iIiiIi", dat[:24])
    check(header == (2, 1, rate, spp, w["length"], channels), "dat header %s" % (header,))
    check(list(struct.unpack("<%db" % (len(dat) - 24), dat[24:])) == [v >> 8 for v in expected], "dat 8-bit data")
    # Zoomed out, the answer comes from the overview made in the background,
    # in whole stored pixels, as exact.
    response, data = s.request("GET", "/api/files/%s/waveform?pixels=10" % ids["ramp.wav"])
    o = json.loads(data)
    spp = o["samples_per_pixel"]
    check(spp % 256 == 0 and spp >= 16000 and o["length"] == -(-160000 // spp) <= 10 and
          not response.getheader("X-Waveform-Partial"), "overview header %s" % {k: o[k] for k in o if k != "data"})
    ramp = [i // 3 - 30000 for i in range(160000)]
    overview = sum(([min(ramp[p * spp:(p + 1) * spp]), max(ramp[p * spp:(p + 1) * spp])] for p in range(o["length"])), [])
    check(o["data"] == overview, "overview data is each pixel's min and max")
    for query in ("", "pixels=0", "pixels=100001", "pixels=10&start=abc", "pixels=10&format=xml",
                  "pixels=10&bits=12", "pixels=10&start=-5", "pixels=10&start=9000000000000000000",
                  "pixels=10&end=99999999999999999999"):
        response, _ = s.request("GET", "/api/files/%s/waveform?%s" % (ids["music.wav"], query))
        check(response.status == 400, "waveform refuses '%s' (%d)" % (query, response.status))
    status, _ = s.json("GET", "/api/files/%s/waveform?pixels=10&start=60000000" % ids["music.wav"])
    check(status == 400, "a waveform past the end is refused")

    # Decoded audio: exactly the span's frames.
    response, data = s.request("GET", "/api/files/%s/preview.wav?start=%d&end=%d" % (ids["music.wav"], start_us, end_us))
    path = os.path.join(tempfile.gettempdir(), "qnedit_preview_%d.wav" % os.getpid())
    open(path, "wb").write(data)
    got = wav_frames(path)
    os.unlink(path)
    check(response.status == 200 and response.getheader("Content-Type") == "audio/wav" and
          got == (channels, rate, pcm[first * channels * 2:last * channels * 2]), "preview.wav holds the span")
    for query in ("start=7000000", "start=2000000&end=1000000", "start=x"):
        response, _ = s.request("GET", "/api/files/%s/preview.wav?%s" % (ids["music.wav"], query))
        check(response.status == 400, "preview.wav refuses %s (%d)" % (query, response.status))
    response, data = s.request("GET", "/api/files/%s/preview.wav" % ids["music.mp3"])
    nframes = struct.unpack("<I", data[40:44])[0] // (2 * struct.unpack("<H", data[22:24])[0])
    check(response.status == 200 and data[:4] == b"RIFF" and len(data) == 44 + struct.unpack("<I", data[40:44])[0] and
          abs(nframes / struct.unpack("<I", data[24:28])[0] - 6.0) < 0.001, "preview.wav of a decoded MP3, without its delay and padding")

    # Pictures and sync samples of the video; none of an audio file.
    response, png = s.request("GET", "/api/files/%s/frame?t=2500000&height=90" % ids["clip.mp4"])
    check(response.status == 200 and png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">I", png[20:24])[0] == 90,
          "a picture scaled to 90 rows")
    response, _ = s.request("GET", "/api/files/%s/frame?t=0" % ids["music.wav"])
    check(response.status == 404, "no picture of audio")
    response, _ = s.request("GET", "/api/files/%s/frame?t=0&height=99999" % ids["clip.mp4"])
    check(response.status == 400, "a picture height out of bounds")
    status, syncs = s.json("GET", "/api/files/%s/syncs" % ids["clip.mp4"])
    check(status == 200 and syncs["times"] == [0, 2000000, 4000000, 6000000], "sync times %s" % syncs)
    status, syncs = s.json("GET", "/api/files/%s/syncs" % ids["music.wav"])
    check(status == 200 and syncs["times"] == [], "no sync times for audio")
    return ids


def test_refusals(s, ids, out_dir):
    before = listing(out_dir)
    base = {"file": ids["music.wav"], "kind": "cut", "ranges": [[0, 1000000]]}
    names = ["../up.wav", "a/b.wav", "/tmp/abs.wav", "a\\b.wav", ".hidden.wav", ".", "..", "", "x" * 201 + ".wav",
             "nul\u0000.wav", "line\n.wav"]
    for name in names:
        status, body = s.json("POST", "/api/exports", dict(base, name=name))
        check(status == 400 and body["error"], "name %r refused (%d)" % (name, status))
    bad = [
        (dict(base, name="a.wav", file="f99"), 404),
        (dict(base, name="a.wav", kind="copy"), 400),
        (dict(base, name="a.wav", ranges=[[5, 1]]), 400),
        (dict(base, name="a.wav", ranges=[[0, 1]] * 1001), 400),
        (dict(base, name="a.wav", ranges="0-1"), 400),
        ({"file": ids["music.wav"], "kind": "mix", "name": "m.wav", "mix": {"background": "f99"}}, 404),
        ({"file": ids["music.wav"], "kind": "mix", "name": "m.wav", "mix": {"background": ids["music.mp3"],
                                                                             "mainGain": "loud"}}, 400),
        (dict(base, name="taken.wav"), 409),
    ]
    for body, code in bad:
        status, answer = s.json("POST", "/api/exports", body)
        check(status == code, "%s refused with %d (%d)" % (json.dumps(body)[:80], code, status))
    check(open(os.path.join(out_dir, "taken.wav"), "rb").read() == b"mine", "an existing output is left alone")
    for raw in (b"{", b"[1,2]", b"{\"file\":" + b"[" * 100 + b"]" * 100 + b"}"):
        response, _ = s.request("POST", "/api/exports", body=raw)
        check(response.status == 400, "malformed body %r refused" % raw[:20])
    response, _ = s.request("POST", "/api/exports", body=b" " * (64 * 1024 + 1))
    check(response.status == 413, "a body over 64 KiB is refused (%d)" % response.status)
    response, _ = s.request("POST", "/api/exports", body=json.dumps(dict(base, name="x.wav")),
                            headers={"Origin": "http://evil.example"})
    check(response.status == 403, "a cross-site export is refused")
    response, _ = s.request("DELETE", "/api/exports/e999")
    check(response.status == 404, "cancelling an unknown export")
    time.sleep(0.2)
    check(listing(out_dir) == before, "nothing written by the refusals: %s" % listing(out_dir))


def test_exports(s, ids, wav_path, out_dir):
    channels, rate, pcm = wav_frames(wav_path)
    ranges = [[500000, 1500000], [3000000, 4000000]]
    status, answer = s.json("POST", "/api/exports", {"file": ids["music.wav"], "kind": "cut", "name": "cut.wav",
                                                     "ranges": ranges, "remove": False})
    check(status == 202, "cut accepted")
    state = wait_export(s, answer["id"])
    check(state["state"] == "done" and state["fraction"] == 1, "cut done: %s" % state.get("error"))
    frame = channels * 2
    expected = b"".join(pcm[round(a * rate / 1e6) * frame:round(b * rate / 1e6) * frame] for a, b in ranges)
    check(wav_frames(os.path.join(out_dir, "cut.wav"))[2] == expected, "the cut holds the ranges' frames")
    out = state["outputs"][0]
    check(out["name"] == "cut.wav" and out["probe"]["durationUs"] == 2000000, "the cut's probe")
    response, data = s.request("GET", "/api/files/%s/media" % out["id"])
    check(response.status == 200 and data == open(os.path.join(out_dir, "cut.wav"), "rb").read(), "the output is served")
    status, again = s.json("POST", "/api/exports", {"file": ids["music.wav"], "kind": "cut", "name": "cut.wav",
                                                    "ranges": ranges})
    check(status == 409, "an output is not written over")

    status, answer = s.json("POST", "/api/exports", {
        "file": ids["music.wav"], "kind": "mix", "name": "mixed.wav",
        "mix": {"background": ids["music.mp3"], "mainGain": 1.0, "backgroundGain": 0.5, "offsetUs": 250000, "loop": True}})
    state = wait_export(s, answer["id"])
    check(status == 202 and state["state"] == "done", "mix done: %s" % state.get("error"))
    probe = state["outputs"][0]["probe"] if state["outputs"] else {}
    check(probe.get("durationUs") == 6000000 and probe["tracks"][0]["channels"] == channels, "the mix's probe")

    # One export at a time per file: the second waits, then runs once the first is cancelled.
    status, long_mix = s.json("POST", "/api/exports", {"file": ids["long.wav"], "kind": "mix", "name": "long.m4a",
                                                       "mix": {"background": ids["music.mp3"]}})
    status, queued = s.json("POST", "/api/exports", {"file": ids["long.wav"], "kind": "cut", "name": "short.wav",
                                                     "ranges": [[0, 100000]]})
    status, same_name = s.json("POST", "/api/exports", {"file": ids["music.wav"], "kind": "cut", "name": "long.m4a",
                                                        "ranges": [[0, 100000]]})
    check(status == 409, "a name being exported is taken")
    status, taken_later = s.json("POST", "/api/exports", {"file": ids["long.wav"], "kind": "cut", "name": "later.wav",
                                                          "ranges": [[0, 100000]]})
    wait_export(s, long_mix["id"], until=("running",))
    status, state = s.json("GET", "/api/exports/" + queued["id"])
    check(state["state"] == "queued", "the second export on a file waits")
    open(os.path.join(out_dir, "later.wav"), "wb").write(b"saved meanwhile")
    status, cancelled = s.json("DELETE", "/api/exports/" + long_mix["id"])
    check(status == 200, "cancel answered")
    state = wait_export(s, long_mix["id"])
    check(state["state"] == "cancelled" and not state["outputs"], "cancelled: %s" % state["state"])
    check(wait_export(s, queued["id"])["state"] == "done", "the waiting export ran")
    state = wait_export(s, taken_later["id"])
    check(state["state"] == "failed" and "exists" in state.get("error", ""), "a name taken while waiting fails the export")
    check(open(os.path.join(out_dir, "later.wav"), "rb").read() == b"saved meanwhile", "and the file is kept")
    check(sorted(listing(out_dir)) == ["cut.wav", "later.wav", "mixed.wav", "short.wav", "taken.wav"],
          "no partial file of the cancelled export: %s" % listing(out_dir))


def test_command_line(files, out_dir, busy_port):
    cases = [([], 2), (files[:1] + ["--out", files[0]], 2), (files[:1] + ["--port", "70000"], 2),
             ([os.path.join(out_dir, "missing.wav")], 1), (files[:1] + ["--port", str(busy_port)], 1)]
    for args, code in cases:
        run = subprocess.run([QNEDIT, "edit", *args] + ([] if "--out" in args else ["--out", out_dir]),
                             capture_output=True, text=True, timeout=30, env=dict(os.environ, QNEDIT_NO_BROWSER="1"))
        check(run.returncode == code and run.stdout == "" and len(run.stderr.splitlines()) == 1,
              "edit %s: status %d (%d) %s" % (args, code, run.returncode, run.stderr))


def test_interrupt(files, out_dir):
    # A signal right after the address, perhaps before serving has started.
    code = Server(files[:1], out_dir).stop(signal.SIGTERM)
    check(code == 143, "an early SIGTERM ends the server (%d)" % code)
    s = Server(files, out_dir)
    before = listing(out_dir)
    _, ids = None, {f["name"]: f["id"] for f in s.json("GET", "/api/project")[1]["files"]}
    status, answer = s.json("POST", "/api/exports", {"file": ids["long.wav"], "kind": "mix", "name": "interrupted.m4a",
                                                     "mix": {"background": ids["music.mp3"]}})
    state = wait_export(s, answer["id"], until=("running",))
    time.sleep(0.3)
    code = s.stop(signal.SIGINT)
    check(code == 130, "SIGINT ends the server with 130 (%d)" % code)
    check(listing(out_dir) == before, "SIGINT during an export leaves nothing: %s" % listing(out_dir))
    check("cancelled" in s.proc.stderr.read(), "the cancel is told")


def main():
    work = tempfile.mkdtemp(prefix="qnedit_edit_")
    try:
        inputs, out_dir = os.path.join(work, "in"), os.path.join(work, "out")
        os.mkdir(inputs)
        os.mkdir(out_dir)
        wav_path = os.path.join(SAMPLES, "music.wav")
        video_path = os.path.join(SAMPLES, "clip.mp4")
        long_path = os.path.join(inputs, "long.wav")
        write_long_wav(long_path, 150)
        write_ramp_wav(os.path.join(inputs, "ramp.wav"))
        open(os.path.join(out_dir, "taken.wav"), "wb").write(b"mine")
        files = [wav_path, video_path, os.path.join(SAMPLES, "music.mp3"), os.path.join(inputs, "ramp.wav"), long_path]
        s = Server(files, out_dir)
        try:
            test_access(s)
            ids = test_reading(s, wav_path, video_path)
            test_refusals(s, ids, out_dir)
            test_exports(s, ids, wav_path, out_dir)
            test_command_line(files, out_dir, s.port)
        finally:
            code = s.stop(signal.SIGTERM)
        check(code == 143, "SIGTERM ends the server (%d)" % code)
        test_interrupt(files, out_dir)
    finally:
        shutil.rmtree(work)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("ok: %d checks" % checks[0])


if __name__ == "__main__":
    main()
