#!/usr/bin/env bash
# Runs the editor page in a real headless browser (qnedit_edit_browser_test.js).
# puppeteer-core is installed into the build tree when missing; the test is
# skipped only when no browser is there. Version 24 still runs on Debian 12's Node 18.
#   qnedit_edit_browser_test.sh QNEDIT SAMPLES NODE_MODULES_PREFIX
set -u
qnedit=$1
samples=$2
prefix=$3
browser=${QNEDIT_BROWSER:-}
for candidate in /usr/bin/chromium /usr/bin/chromium-browser /usr/bin/google-chrome; do
  [ -z "$browser" ] && [ -x "$candidate" ] && browser=$candidate
done
if [ -z "$browser" ]; then
  echo "skip: no Chromium to drive (scripts/deps.sh installs it)"; exit 77
fi
for tool in node npm ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (scripts/deps.sh installs it)"; exit 1; }
done
if [ ! -d "$prefix/node_modules/puppeteer-core" ]; then
  mkdir -p "$prefix"
  # Two ctest runs may get here at once; the lock keeps npm from racing itself.
  flock "$prefix/.lock" sh -c '[ -d "$1/node_modules/puppeteer-core" ] ||
    npm install --prefix "$1" --no-audit --no-fund --loglevel=error puppeteer-core@24' sh "$prefix" ||
    { echo "FAIL: could not install puppeteer-core"; exit 1; }
fi
NODE_PATH="$prefix/node_modules" QNEDIT_BROWSER="$browser" \
  exec node "$(dirname "$0")/qnedit_edit_browser_test.js" "$qnedit" "$samples"
