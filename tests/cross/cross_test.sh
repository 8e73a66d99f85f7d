#!/usr/bin/env bash
# Builds the library, the unit tests and qnedit for 32-bit ARM (armhf, with
# warnings as errors) and runs them under qemu-arm: the GoogleTest suite
# through ctest, then qnedit probe, trim and waveform on bundled samples and
# on a sparse MP4 of over 4 GiB, each output equal byte for byte to the host
# build's.
#   cross_test.sh ROOT HOST_BUILD_DIR
set -euo pipefail
root=$1 host=$2
build=$root/build-armhf
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIAEDITOR_BUILD_BENCH=OFF \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Left out under emulation: death tests run the test program again, which the
# host kernel cannot start; the damage sweeps are slow here
# (the sanitizer pass runs them); the tool and consumer tests are host scripts
# (the smoke run below covers the tool).
(cd "$build" && ctest -j"$jobs" --output-on-failure \
   -E 'SweepTest|DeathTest|BrokenContract|^qnedit\.|^consumer\.')

arm() { qemu-arm -L / "$build/bin/qnedit" --quiet "$@"; }
native() { "$host/bin/qnedit" --quiet "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tests/cross/make_large_mp4.py" "$root/samples/clip.mp4" "$work/large.mp4"

# An MP4's creation time is the clock's, and how its tracks interleave in
# chunks follows the writer threads' timing: those differ from run to run on
# one machine too. The rest must match: every packet with its times, and the
# index as probe reports it.
mp4_content() {
  ffmpeg -v error -i "$1" -map 0 -c copy -f framemd5 -
  native probe --json "$1" | grep -Ev '^  "(file|size)"'
}

# Runs one qnedit command with both builds, each in its own directory, where
# an output named in the words is made; stdout and that output must be equal
# byte for byte (MP4 and M4A: in content).
mkdir "$work/arm" "$work/host"
same() {
  local out=$1; shift
  (cd "$work/arm" && arm "$@" > stdout)
  (cd "$work/host" && native "$@" > stdout)
  cmp "$work/arm/stdout" "$work/host/stdout"
  case $out in
    -) ;;
    *.mp4 | *.m4a) cmp <(mp4_content "$work/arm/$out") <(mp4_content "$work/host/$out") ;;
    *) cmp "$work/arm/$out" "$work/host/$out" ;;
  esac
  echo "same on armhf: qnedit $*"
}
large=$work/large.mp4
same - probe --json "$large"
same large.mp4 trim "$large" large.mp4 --start 2.5 --end 6
same large.bin waveform "$large" -o large.bin
for f in clip.mp4 voice.m4a voice.flac music.wav music.mp3; do
  same - probe --json "$root/samples/$f"
  same "$f.bin" waveform "$root/samples/$f" -o "$f.bin"
done
same clip.mp4 trim "$root/samples/clip.mp4" clip.mp4 --start 1 --end 3
same voice.m4a trim "$root/samples/voice.m4a" voice.m4a --start 0.5 --end 2
same voice.flac trim "$root/samples/voice.flac" voice.flac --start 0.5 --end 2
same music.wav trim "$root/samples/music.wav" music.wav --start 0.25 --end 1
