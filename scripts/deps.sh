#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
#   --fuzz  also the clang toolchain and sanitizer runtimes that scripts/fuzz.sh needs
#   --gen   also the producers the media generators in tests/media/gen/ run
#   --cross also the armhf cross compiler, qemu-user and the :armhf libraries
set -euo pipefail
packages=(cmake g++ make pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
          libflac-dev libogg-dev libvorbis-dev libsoxr-dev libyuv-dev libpng-dev
          libavcodec-dev libavutil-dev  # platform/codec: the codecs only
          libopencore-amrnb-dev libopencore-amrwb-dev  # platform/codec: AMR as 3GPP decodes it
          libcpp-httplib-dev  # qnedit edit: the page's local HTTP server, behind tools/qnedit/edit/HttpServer
          ffmpeg flac sox libsox-fmt-all python3
          vorbis-tools  # oggdec: the Vorbis reference decode of chained Ogg in the tool tests
          # GStreamer's MP4 reader and H.264 decoder: a second player for the cut test
          gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
          chromium  # the editor page's browser test, with puppeteer-core from npm (below)
          mpg123)  # a second MP3 decoder, one that hides the delay and padding of trims
fuzz_packages=(clang libclang-rt-dev)
# Only the generators under tests/media/gen/ use these; the tests read the
# media they made, which is committed.
gen_packages=(id3v2 lame sound-theme-freedesktop atomicparsley jq nodejs gstreamer1.0-plugins-ugly mkvtoolnix opus-tools)
# The armhf build (cmake/arm-linux-gnueabihf.cmake) links these; no benchmarks there.
cross_packages=(g++-arm-linux-gnueabihf qemu-user libgtest-dev:armhf libgmock-dev:armhf
                libflac-dev:armhf libogg-dev:armhf libvorbis-dev:armhf libsoxr-dev:armhf
                libyuv-dev:armhf libpng-dev:armhf libavcodec-dev:armhf libavutil-dev:armhf
                libopencore-amrnb-dev:armhf libopencore-amrwb-dev:armhf libcpp-httplib-dev:armhf)
for option in "$@"; do
  case $option in
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --gen) packages+=("${gen_packages[@]}") ;;
    --cross) packages+=("${cross_packages[@]}") ;;
    *) echo "usage: deps.sh [--fuzz] [--gen] [--cross]" >&2; exit 2 ;;
  esac
done
# Node.js may come from elsewhere with its own npm, which Debian's npm would
# conflict with: Debian's pair only where there is no npm at all.
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  if [[ " ${missing[*]}" == *":armhf"* ]] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo_cmd dpkg --add-architecture armhf
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
