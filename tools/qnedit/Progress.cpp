/*
 * Draws a one-line progress bar on stderr. update turns done into a percentage of total and
 * redraws only when the percentage changes, at most every 100 ms except at 100%. finish clears the
 * line once, and the destructor calls it. jobControl connects an engine job's fraction and cancel
 * token to a bar.
 */
#include "Progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "Cli.h"
#include "Interrupt.h"

namespace qnedit {

namespace {
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(const std::string& label, int64_t total)
    : mLabel(label), mTotal(total > 0 ? total : 1), mEnabled(!gCommon.quiet && isatty(STDERR_FILENO)) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
    if (!mEnabled || mFinished) return;
    int percent = static_cast<int>(done * 100 / mTotal);
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const int64_t now = nowUs();
    if (percent == mLastPercent || (now - mLastDrawUs < 100000 && percent != 100)) return;
    mLastPercent = percent;
    mLastDrawUs = now;
    const int width = 30;
    const int filled = percent * width / 100;
    fprintf(stderr, "\r%-10s [%.*s%*s] %3d%%", mLabel.c_str(), filled, "##############################",
            width - filled, "", percent);
    fflush(stderr);
}

void Progress::finish() {
    if (!mEnabled || mFinished) return;
    mFinished = true;
    if (mLastPercent >= 0) {
        // Blanks the line only if something was drawn.
        fprintf(stderr, "\r%*s\r", 60, "");
        fflush(stderr);
    }
}

mediaeditor::engine::JobControl jobControl(Progress& bar) {
    catchInterrupts();
    mediaeditor::engine::JobControl control;
    control.cancel = &interruptToken();
    // A fraction of 0.25 becomes 250000 of kJobTotal, which is 25%.
    control.progress = [&bar](double fraction, const char*) { bar.update(std::llround(fraction * kJobTotal)); };
    return control;
}

}  // namespace qnedit
