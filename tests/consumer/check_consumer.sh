#!/usr/bin/env bash
# Builds the README's example program against the library and runs it on the
# bundled rotated clip: its copy must decode to the same frames, shown the
# same way up, as the clip.
#   check_consumer.sh install BUILD_DIR WORK_DIR [SANITIZE]
#     installs BUILD_DIR into a prefix chosen now (not the configured one),
#     moves the installed tree, and builds with find_package and pkg-config;
#   check_consumer.sh subdirectory SOURCE_DIR WORK_DIR [SANITIZE]
#     builds the whole project again through add_subdirectory (slow).
set -euo pipefail
mode=$1 tree=$2 work=$3 sanitize=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
clip=$root/samples/clip.mp4
rm -rf "$work"
mkdir -p "$work"
awk '/^## Using the library from C\+\+/ { s = 1 } s && /^```cpp/ { c = 1; next } c && /^```/ { exit } c' \
    "$root/README.md" > "$work/app.cpp"
[ -s "$work/app.cpp" ] || { echo "no C++ example in the README" >&2; exit 1; }
flags=()
[ -n "$sanitize" ] && flags=("-fsanitize=$sanitize")
args=(-S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCONSUMER_SOURCE=$work/app.cpp")
[ -n "$sanitize" ] && args+=("-DCMAKE_CXX_FLAGS=${flags[*]}" "-DCMAKE_EXE_LINKER_FLAGS=${flags[*]}")
case "$mode" in
  install)
    cmake --install "$tree" --prefix "$work/staged" >/dev/null
    mv "$work/staged" "$work/prefix"
    if grep -rIl "$work/staged" "$work/prefix"; then
      echo "the installed files above name the place they were installed to" >&2
      exit 1
    fi
    args+=("-DCMAKE_PREFIX_PATH=$work/prefix")
    ;;
  subdirectory)
    args+=("-DMEDIAEDITOR_SOURCE_DIR=$tree" "-DMEDIAEDITOR_SANITIZE=$sanitize")
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
cmake "${args[@]}" >/dev/null
# The public headers must compile cleanly in the consumer: any warning fails.
cmake --build "$work/build" -j"$(nproc)" 2>&1 | { ! grep -E "warning|error"; }
programs=("$work/build/consumer")
if [ "$mode" = install ]; then
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name mediaeditor.pc)")
  # The compiler CMake chose, so that both routes build alike.
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/build/CMakeCache.txt")
  # shellcheck disable=SC2046  # pkg-config's words are meant to split
  "$cxx" -std=c++17 -Wall "${flags[@]}" -o "$work/app" "$work/app.cpp" $(pkg-config --cflags --libs mediaeditor) 2>&1 |
    { ! grep -E "warning|error"; }
  export LD_LIBRARY_PATH
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir mediaeditor)
  programs+=("$work/app")
fi

rotation() { ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0 "$1"; }
# Stream and hash of every decoded frame, turned upright as a player shows it.
frames() { ffmpeg -v error -i "$1" -map 0 -f framemd5 - | awk -F', *' '!/^#/ { print $1, $6 }'; }
want_rotation=$(rotation "$clip")
[ -n "$want_rotation" ] || { echo "the clip has no rotation to carry" >&2; exit 1; }
frames "$clip" > "$work/want.txt"
for program in "${programs[@]}"; do
  run=$work/run-$(basename "$program")
  mkdir -p "$run"
  cp "$clip" "$run/in.mp4"
  (cd "$run" && "$program")
  got=$(rotation "$run/out.mp4")
  if [ "$got" != "$want_rotation" ]; then
    echo "$program: rotation '$got', the clip's is '$want_rotation'" >&2
    exit 1
  fi
  frames "$run/out.mp4" > "$run/got.txt"
  if ! cmp -s "$work/want.txt" "$run/got.txt"; then
    echo "$program: decoded frames differ from the clip's:" >&2
    diff "$work/want.txt" "$run/got.txt" | head -5 >&2
    exit 1
  fi
  echo "$program: $(wc -l < "$run/got.txt") frames and rotation $got as in the clip"
done
