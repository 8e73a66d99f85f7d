#!/usr/bin/env bash
# The editor's server on 60-minute recordings: the time from `qnedit edit`
# to the first answer for the whole timeline's waveform (as the page asks on
# load: ~1500 pixels), the time until that waveform is complete, and the
# server's memory with a 60-minute video open after the page's first
# requests. Usage: edit_bench.sh BUILD_DIR [SCRATCH_DIR]
set -euo pipefail
build=${1:?usage: edit_bench.sh BUILD_DIR [SCRATCH_DIR]}
dir=${2:-/tmp/qnedit_edit_bench}
qnedit=$build/bin/qnedit
mkdir -p "$dir"
audio=$dir/hour.m4a
video=$dir/hour.mp4
[ -s "$audio" ] || ffmpeg -v error -y -f lavfi -i "sine=f=220:r=44100:d=3600" -ac 2 -c:a aac -b:a 96k "$audio"
[ -s "$video" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=320x240:r=25:d=3600" -f lavfi -i "sine=f=330:r=44100:d=3600" \
  -c:v libx264 -preset ultrafast -g 50 -c:a aac -b:a 64k -shortest "$video"

python3 - "$qnedit" "$audio" "$video" <<'EOF'
import http.client, os, signal, subprocess, sys, time, urllib.parse
qnedit, audio, video = sys.argv[1:4]

def start(path):
    began = time.monotonic()
    proc = subprocess.Popen([qnedit, "edit", path], stdout=subprocess.PIPE, text=True,
                            env=dict(os.environ, QNEDIT_NO_BROWSER="1"))
    url = urllib.parse.urlsplit(proc.stdout.readline().strip())
    return proc, url.port, urllib.parse.parse_qs(url.query)["token"][0], began

def get(port, token, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.request("GET", path + ("&" if "?" in path else "?") + "token=" + token)
    r = conn.getresponse()
    body = r.read()
    return r, body

def rss_kb(pid, key):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(key):
            return int(line.split()[1])

proc, port, token, began = start(audio)
r, _ = get(port, token, "/api/files/f1/waveform?start=0&end=3600000000&pixels=1500")
first = time.monotonic() - began
while r.getheader("X-Waveform-Partial"):
    time.sleep(0.5)
    r, _ = get(port, token, "/api/files/f1/waveform?start=0&end=3600000000&pixels=1500")
print("60-min AAC: first waveform answer %.2f s after start, complete %.1f s after start"
      % (first, time.monotonic() - began))
proc.send_signal(signal.SIGINT); proc.wait()

proc, port, token, began = start(video)
get(port, token, "/api/project")
get(port, token, "/api/files/f1/waveform?start=0&end=3600000000&pixels=1500")
get(port, token, "/api/files/f1/syncs")
for i in range(12):
    get(port, token, "/api/files/f1/frame?t=%d&height=72" % (i * 300000000))
get(port, token, "/api/files/f1/media")
print("60-min video open: RSS %d MB now, %d MB at most" % (rss_kb(proc.pid, "VmRSS") // 1024, rss_kb(proc.pid, "VmHWM") // 1024))
proc.send_signal(signal.SIGINT); proc.wait()
EOF
