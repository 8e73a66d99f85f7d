#!/usr/bin/env bash
# Joining two large MP4 chunks: `qnedit join` against ffmpeg's concat demuxer
# with stream copy (goal: no slower) and against `cat` of the two files (goal:
# at most 1.5 times its wall time). Runs alternate with each peer; medians of
# wall and CPU time and the peak RSS are reported. Our writer fsyncs its
# output before it appears; each peer is timed with a `sync` of its output.
#
# Usage: join_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]
#   MEDIA_DIR keeps the generated chunks between runs (default: a temp dir).
#   CHUNK_COPIES: how many copies of make_bench_mp4.sh's 60 s, ~120 MB file
#   make one chunk (default 4: two chunks of about 480 MB, 4 minutes each).
#   BASE_BUILD=DIR also times another build of qnedit (say, before a change)
#   against the same build, alternated.
# The copy is mostly the kernel's: reading the chunks and writing the output
# cost about what cat's copy_file_range costs; a fresh machine (memory not yet
# touched since boot) makes the first runs slow, so take three or more.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: join_bench.sh BUILD_DIR [MEDIA_DIR] [RUNS]}
runs=${3:-3}
copies=${CHUNK_COPIES:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
media=${2:-$out/media}
mkdir -p "$media"
source "$here/alternate.sh"

one=$media/bench_60s.mp4
a=$media/chunk_a_${copies}x.mp4
b=$media/chunk_b_${copies}x.mp4
"$here/make_bench_mp4.sh" "$one" >/dev/null
if [[ ! -s $a ]]; then
  for _ in $(seq "$copies"); do echo "file '$one'"; done >"$out/copies.txt"
  ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i "$out/copies.txt" -c copy "$a"
fi
[[ -s $b ]] || cp "$a" "$b"
printf "file '%s'\nfile '%s'\n" "$a" "$b" >"$out/list.txt"

qnedit="env LD_LIBRARY_PATH=$build/lib $build/bin/qnedit --quiet --force join '$a' '$b'"
echo "Chunks: 2 x $(stat -c %s "$a") bytes ($((copies * 60)) s of 720p H.264 + AAC each)."
echo "Ours fsyncs its output before renaming it into place; each peer runs with a sync of its output."
if [[ -n ${BASE_BUILD:-} ]]; then
  base="env LD_LIBRARY_PATH=$BASE_BUILD/lib $BASE_BUILD/bin/qnedit --quiet --force join '$a' '$b'"
  alternate "join of two MP4 chunks, this build vs the base build" \
    "$qnedit '$out/ours.mp4' && rm -f '$out/ours.mp4'" "$base '$out/base.mp4' && rm -f '$out/base.mp4'" \
    "qnedit join" "qnedit join (base)"
fi
alternate "join of two MP4 chunks vs ffmpeg concat" \
  "$qnedit '$out/ours.mp4' && rm -f '$out/ours.mp4'" \
  "ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i '$out/list.txt' -c copy '$out/ff.mp4' && sync '$out/ff.mp4' && rm -f '$out/ff.mp4'" \
  "qnedit join" "ffmpeg -f concat -c copy"
alternate "join of two MP4 chunks vs cat" \
  "$qnedit '$out/ours.mp4' && rm -f '$out/ours.mp4'" \
  "cat '$a' '$b' >'$out/cat.mp4' && sync '$out/cat.mp4' && rm -f '$out/cat.mp4'" \
  "qnedit join" "cat a b > out"
