#define LOG_TAG "Kestro"
#include <kestro/Kestro.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <log/log.h>

// The settings file: the path in the environment variable KESTRO_SETTINGS
// when it is set and not empty, else /etc/kestro/settings.ini. A missing or
// unreadable file, one that is not a regular file (a FIFO, a device) or one
// over 1 MiB means no values. Format:
//
//   ; comment (also "#")
//   [NewFeatures]
//   mediaeditor_audio_bgmsync = -40
//   mediaeditor_use_dither_type = 1
//
// Section and key names are matched exactly; blanks around names and values
// are dropped, as are double quotes around a whole value. A line that is
// neither a section, a key = value pair, a comment nor blank is skipped with
// a warning. A later value of the same key replaces an earlier one.

namespace android {

const char* SETTING_MEDIAEDITOR_AUDIO_BGMSYNC = "mediaeditor_audio_bgmsync";
const char* SETTING_MEDIAEDITOR_USE_DITHER_TYPE = "mediaeditor_use_dither_type";

namespace {

using Values = std::map<std::string, std::map<std::string, std::string>>;

const char kDefaultPath[] = "/etc/kestro/settings.ini";
const char kPathVariable[] = "KESTRO_SETTINGS";
constexpr off_t kMaxFileBytes = 1 << 20;
constexpr int kMediaFeatures = 2;

std::string trim(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    const size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

std::string defaultPath() {
    const char* fromEnv = getenv(kPathVariable);
    return fromEnv != nullptr && fromEnv[0] != '\0' ? fromEnv : kDefaultPath;
}

Values parseSettings(std::istream& in, const std::string& path) {
    Values values;
    std::string section, line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trim(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            section = trim(text.substr(1, text.size() - 2));
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            ALOGW("%s:%d: not a setting, skipped", path.c_str(), number);
            continue;
        }
        std::string value = trim(text.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values[section][trim(text.substr(0, equals))] = value;
    }
    return values;
}

// Opened without blocking and read only when a regular file of bounded size:
// a FIFO would wait for a writer for ever, a device such as /dev/zero never ends.
Values loadSettings(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        ALOGD("no settings file at %s", path.c_str());
        return Values();
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        close(fd);
        ALOGE("settings file %s is not a regular file or too large; no values", path.c_str());
        return Values();
    }
    std::string text;
    char chunk[4096];
    ssize_t n;
    // Bounded again here: the file may grow while it is read.
    while (text.size() <= size_t(kMaxFileBytes) && (n = read(fd, chunk, sizeof(chunk))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ALOGE("settings file %s is unreadable; no values", path.c_str());
            close(fd);
            return Values();
        }
        text.append(chunk, size_t(n));
    }
    close(fd);
    if (text.size() > size_t(kMaxFileBytes)) {
        ALOGE("settings file %s is too large; no values", path.c_str());
        return Values();
    }
    std::istringstream in(text);
    return parseSettings(in, path);
}

}  // namespace

const char* KestroFeatureInfo::getFeatureValue(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mLock);
    const auto s = mValues.find(section);
    if (s == mValues.end()) return nullptr;
    const auto k = s->second.find(key);
    // Map nodes do not move, so the text stays where it is until replaced.
    return k == s->second.end() ? nullptr : k->second.c_str();
}

void KestroFeatureInfo::setFeatureValue(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) return;
    if (value == nullptr) {
        removeFeatureValue(section, key);
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mValues[section][key] = value;
}

void KestroFeatureInfo::removeFeatureValue(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) return;
    std::lock_guard<std::mutex> lock(mLock);
    const auto s = mValues.find(section);
    if (s == mValues.end()) return;
    s->second.erase(key);
    if (s->second.empty()) mValues.erase(s);
}

void KestroFeatureInfo::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mValues.clear();
}

void KestroFeatureInfo::replaceAll(const Values& values) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto s = mValues.begin(); s != mValues.end();) {
        const auto incoming = values.find(s->first);
        if (incoming == values.end()) {
            s = mValues.erase(s);
            continue;
        }
        for (auto k = s->second.begin(); k != s->second.end();) {
            k = incoming->second.count(k->first) ? std::next(k) : s->second.erase(k);
        }
        ++s;
    }
    for (const auto& [section, keys] : values) {
        auto& target = mValues[section];
        for (const auto& [key, value] : keys) {
            auto it = target.find(key);
            if (it == target.end()) {
                target.emplace(key, value);
            } else if (it->second != value) {
                it->second = value;
            }
        }
    }
}

Kestro::Kestro() : mPath(defaultPath()) { mMediaFeatures.replaceAll(loadSettings(mPath)); }

Kestro* Kestro::getInstance() {
    static Kestro instance;
    return &instance;
}

KestroFeatureInfo* Kestro::getFeatureInfo(int kind) { return kind == kMediaFeatures ? &mMediaFeatures : nullptr; }

void Kestro::reload() {
    std::lock_guard<std::mutex> lock(mLock);
    mMediaFeatures.replaceAll(loadSettings(mPath));
}

void Kestro::setSettingsPath(const char* path) {
    std::lock_guard<std::mutex> lock(mLock);
    mPath = path != nullptr ? path : defaultPath();
    mMediaFeatures.replaceAll(loadSettings(mPath));
}

std::string Kestro::settingsPath() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPath;
}

}  // namespace android
