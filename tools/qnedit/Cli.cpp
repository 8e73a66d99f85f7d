/*
 * Turns a subcommand's words into positional arguments, option values and switches, and converts
 * option text into numbers, times and lists. Any bad word ends the run with a usage-status
 * ToolError. Args does all its parsing in the constructor and afterwards only answers lookups. The
 * options every command shares are written into gCommon as they are met, so gCommon is complete
 * once an Args has been built. Option names are folded to one spelling by canonical before values
 * are stored. failWith and warnDamage turn a job's outcome into an exit status or a warning line.
 */
#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <log/log.h>

#include "Interrupt.h"

namespace qnedit {

// Filled by the Args constructor as it meets --quiet, --verbose or a listed --force; commands read
// it after building their Args.
CommonOptions gCommon;

namespace {

bool isOptionWord(const std::string& w) {
    // Anything starting with "--" is an option word, but a single-dash word counts only if it is
    // exactly -o, -q, -v or -h, so "-5", "-1.5" or "-o=x" are taken as positional arguments.
    return w.size() >= 2 && w[0] == '-' && (w[1] == '-' || w == "-o" || w == "-q" || w == "-v" || w == "-h");
}

// Names of one option: a value under either counts as given once.
std::string canonical(const std::string& name) {
    // Values are stored under the result, so "-o a" and "--output a" both land on the key "-o".
    if (name == "--output") return "-o";
    if (name == "-q") return "--quiet";
    if (name == "-v") return "--verbose";
    if (name == "-h") return "--help";
    return name;
}

}  // namespace

Args::Args(const std::vector<std::string>& words, const std::vector<std::string>& valued,
           const std::vector<std::string>& switches) {
    // Membership is tested on the spelling as written, so a command that accepts both -o and
    // --output must list both.
    auto isValued = [&](const std::string& n) { return std::find(valued.begin(), valued.end(), n) != valued.end(); };
    auto isSwitch = [&](const std::string& n) { return std::find(switches.begin(), switches.end(), n) != switches.end(); };
    // Help first, whatever else is wrong with the words.
    for (size_t i = 0; i < words.size() && words[i] != "--"; ++i) {
        if (canonical(words[i]) == "--help") throw HelpRequested();
        // Skipping a valued option's next word keeps "--format -h" from being read as a help
        // request; the scan also stops at "--".
        if (isValued(words[i])) ++i;
    }
    // Set by the first "--"; any later "--" is an ordinary positional word.
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!optionsEnded && w == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOptionWord(w)) {
            if (w.empty()) usageError("an empty argument is not a file name");
            mPositional.push_back(w);
            continue;
        }
        std::string name = w;
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--tag=a=b" gives the value "a=b".
        const size_t eq = w.find('=');
        if (eq != std::string::npos) {
            name = w.substr(0, eq);
            value = w.substr(eq + 1);
            inlineValue = true;
        }
        const std::string key = canonical(name);
        // --force counts as a common option only for commands that list it among their switches;
        // elsewhere it falls through to the unknown-option error.
        if (key == "--quiet" || key == "--verbose" || (key == "--force" && isSwitch(key))) {
            if (inlineValue) usageError("option " + name + " takes no value");
            (key == "--quiet" ? gCommon.quiet : key == "--verbose" ? gCommon.verbose : gCommon.force) = true;
            if (gCommon.verbose) android::setLogThreshold(ANDROID_LOG_VERBOSE);
        } else if (isSwitch(name)) {
            if (inlineValue) usageError("option " + name + " takes no value");
            // Kept under the spelling given, not the canonical one; repeating a switch only sets
            // it again.
            mSwitches[name] = true;
        } else if (isValued(name)) {
            if (!inlineValue) {
                // A separate value is the next word whatever it looks like, so "--offset -500"
                // gives "-500".
                if (i + 1 >= words.size()) usageError("option " + name + " needs a value");
                value = words[++i];
            }
            if (value.empty()) usageError("option " + name + " needs a value");
            // The check uses the canonical key, so "-o a --output b" is refused as given twice.
            if (mValues.count(key) > 0) usageError("option " + name + " is given twice");
            mValues[key] = value;
        } else {
            usageError("unknown option " + name);
        }
    }
}

// Values are found by canonical name, switches by the exact spelling stored.
bool Args::has(const std::string& name) const {
    return mValues.count(canonical(name)) > 0 || mSwitches.count(name) > 0;
}

std::string Args::get(const std::string& name, const std::string& fallback) const {
    auto it = mValues.find(canonical(name));
    return it == mValues.end() ? fallback : it->second;
}

// These getters look the name up without canonical, so callers pass the stored spelling; a missing
// option returns the fallback unparsed.
double Args::getDouble(const std::string& name, double fallback) const {
    auto it = mValues.find(name);
    return it == mValues.end() ? fallback : parseDouble(it->second, name);
}

long Args::getInt(const std::string& name, long fallback) const {
    auto it = mValues.find(name);
    return it == mValues.end() ? fallback : parseInt(it->second, name);
}

// The fallback skips the range check, so it may lie outside [lo, hi], as -1 for --track in
// FrameCli does.
long Args::getIntIn(const std::string& name, long fallback, long lo, long hi) const {
    auto it = mValues.find(name);
    return it == mValues.end() ? fallback : parseIntIn(it->second, name, lo, hi);
}

void Args::expectPositional(size_t n, const char* usage) const {
    if (mPositional.size() != n) usageError(std::string("usage: ") + usage);
}

// strtod leaves end at the first unused character, so "1.5x" and "" are refused. errno catches
// out-of-range text, and isfinite refuses "inf" and "nan", which strtod accepts.
double parseDouble(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) usageError(what + ": not a number: " + text);
    return v;
}

// errno is reset first so that an ERANGE from a number too large for long is seen rather than a
// stale value.
long parseInt(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) usageError(what + ": not a whole number: " + text);
    return v;
}

long parseIntIn(const std::string& text, const std::string& what, long lo, long hi) {
    const long v = parseInt(text, what);
    if (v < lo || v > hi) usageError(what + " takes " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text);
    return v;
}

namespace {

// [H:]MM:SS[.mmm] in seconds, or -1 when `text` is not of that form.
double parseClock(const std::string& text) {
    const std::vector<std::string> parts = splitList(text, ':');
    // Two parts are MM:SS, three are H:MM:SS.
    if (parts.size() < 2 || parts.size() > 3) return -1;
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool seconds = i + 1 == parts.size();
        // Only the last part may hold a fraction, with at most one dot and not a leading one; each
        // part is at most 12 characters.
        if (part.empty() || part.find_first_not_of(seconds ? "0123456789." : "0123456789") != std::string::npos ||
            part[0] == '.' || std::count(part.begin(), part.end(), '.') > 1 || part.size() > 12) {
            return -1;
        }
        const double v = strtod(part.c_str(), nullptr);
        // Every part after the first must stay under 60; the first part is unbounded, so "90:00"
        // is 5400 s.
        if (i > 0 && v >= 60) return -1;
        // For "1:02.250" the total goes 0*60+1 = 1, then 1*60+2.25 = 62.25 s.
        total = total * 60 + v;
    }
    return total;
}

}  // namespace

// Any ':' selects the clock form; otherwise the text must be a plain number for parseDouble.
int64_t parseSeconds(const std::string& text, const std::string& what) {
    // About 31 years: longer than any recording, far from int64 overflow in microseconds.
    constexpr double kMaxSeconds = 1e9;
    const bool clock = text.find(':') != std::string::npos;
    const double v = clock ? parseClock(text) : parseDouble(text, what);
    if (clock && v < 0) usageError(what + ": not a time: " + text + " (seconds, or [H:]MM:SS.mmm)");
    // Reached by a plain negative number such as "-3"; parseClock's -1 failure was already
    // reported above.
    if (v < 0) usageError(what + " must not be negative");
    if (v > kMaxSeconds) usageError(what + " is out of range: " + text);
    // Rounded to the nearest microsecond: "12.5" gives 12500000.
    return static_cast<int64_t>(std::llround(v * 1e6));
}

// Empty pieces are kept, so "a,,b" gives three parts and "a," ends with an empty one. Because the
// loop runs while start is at most the length, "" gives one empty part.
std::vector<std::string> splitList(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// A cancel takes the signal's status only when a signal was noted. A cancel without one falls
// through to status 1, as every kind other than usage does.
void failWith(const Error& error) {
    switch (error.kind) {
        case ErrorKind::kUsage: throw ToolError(kExitUsage, error.cause);
        case ErrorKind::kCancelled: checkInterrupted(); break;
        default: break;
    }
    throw ToolError(kExitBadInput, error.cause);
}

// Printed to stderr whatever --quiet says.
void warnDamage(const std::string& line) {
    if (!line.empty()) fprintf(stderr, "qnedit: warning: %s; keeping what could be read\n", line.c_str());
}

}  // namespace qnedit
