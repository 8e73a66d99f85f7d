/*
 * Tests the Kestro settings store and the resolution limits of `isSupportResolution`. The settings
 * tests cover several behaviours: how the INI-style text is parsed into sections and keys, and how
 * the path is chosen from an explicit setting, the `KESTRO_SETTINGS` variable or a default. They
 * also check that a value's text pointer survives a reload, that odd or oversized files give no
 * values, and that reads and writes from two threads are both safe. `SettingsFile` owns a scratch
 * file, but each test still sets the store's path itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include <kestro/Kestro.h>
#include <media/stagefright/SupportResolution.h>

#include "LogCapture.h"
#include "TestSupport.h"
#include "writers/WriterTestSupport.h"

using namespace android;

namespace {

// Lookups are case-sensitive, so "newfeatures" finds nothing.
const char kSection[] = "NewFeatures";

// Points the store at a file of this text for the test's lifetime.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& contents) : mFile(".ini") { write(contents); }
    // The variable is cleared before the path is reset. Otherwise the null path could pick up the
    // variable and point at this file after it is deleted.
    ~SettingsFile() {
        unsetenv("KESTRO_SETTINGS");
        Kestro::getInstance()->setSettingsPath(nullptr);
    }
    void write(const std::string& contents) {
        writeFile(mFile.path(), Bytes(contents.begin(), contents.end()));
    }
    const std::string& path() const { return mFile.path(); }

private:
    writertest::ScratchFile mFile;
};

}  // namespace

// Expected parsing rules: lines starting with ';' or '#' are skipped, and keys before any section
// go under the empty section name. Spaces and a trailing '\r' are trimmed and double quotes are
// stripped. A line without '=' is ignored, and a key repeated in a later section of the same name
// replaces the earlier value.
TEST(KestroTest, ReadsTheSettingsFile) {
    SettingsFile file(
        "; media editor settings\n"
        "  # another comment\n"
        "top = outside any section\n"
        "[ NewFeatures ]\n"
        "  mediaeditor_audio_bgmsync =  -40  \r\n"
        "mediaeditor_use_dither_type=\"2\"\n"
        "not a setting\n"
        "empty =\n"
        "[Other]\n"
        "mediaeditor_audio_bgmsync = 7\n"
        "[NewFeatures]\n"
        "empty = later wins\n");
    Kestro* store = Kestro::getInstance();
    ASSERT_NE(nullptr, store);
    // Capturing starts before the path is set, so the warning is caught whenever the file is
    // actually parsed.
    LogCapture quiet;  // the line that is no setting is warned about
    store->setSettingsPath(file.path().c_str());
    // Only info 2 holds values here; info 1 gives null.
    EXPECT_EQ(nullptr, store->getFeatureInfo(1));
    KestroFeatureInfo* info = store->getFeatureInfo(2);
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("-40", info->getFeatureValue(kSection, SETTING_MEDIAEDITOR_AUDIO_BGMSYNC));
    EXPECT_STREQ("2", info->getFeatureValue(kSection, SETTING_MEDIAEDITOR_USE_DITHER_TYPE));
    EXPECT_STREQ("later wins", info->getFeatureValue(kSection, "empty"));
    EXPECT_STREQ("7", info->getFeatureValue("Other", SETTING_MEDIAEDITOR_AUDIO_BGMSYNC));
    EXPECT_STREQ("outside any section", info->getFeatureValue("", "top"));
    EXPECT_EQ(nullptr, info->getFeatureValue(kSection, "not a setting"));
    EXPECT_EQ(nullptr, info->getFeatureValue("newfeatures", SETTING_MEDIAEDITOR_AUDIO_BGMSYNC));
    // A null section matches nothing; it is not treated as the empty section.
    EXPECT_EQ(nullptr, info->getFeatureValue(nullptr, "x"));
}

TEST(KestroTest, PathFromTheEnvironmentAndValuesStayPut) {
    SettingsFile file("[NewFeatures]\na = 1\nb = 2\n");
    Kestro* store = Kestro::getInstance();
    // Setting a null path after the variable is set makes the store take its path from the
    // environment.
    setenv("KESTRO_SETTINGS", file.path().c_str(), 1);
    store->setSettingsPath(nullptr);
    EXPECT_EQ(file.path(), store->settingsPath());
    KestroFeatureInfo* info = store->getFeatureInfo(2);
    // This pointer is compared later to check that an unchanged value keeps its storage across a
    // reload.
    const char* a = info->getFeatureValue(kSection, "a");
    ASSERT_NE(nullptr, a);

    // Other keys come and go, the file is read again: "a" keeps its text.
    info->setFeatureValue(kSection, "c", "3");
    // After `reload`, the in-memory values follow the file, so "c", which was set only in memory,
    // is gone.
    file.write("[NewFeatures]\na = 1\nb = changed\n");
    store->reload();
    EXPECT_EQ(a, info->getFeatureValue(kSection, "a"));
    EXPECT_STREQ("1", a);
    EXPECT_STREQ("changed", info->getFeatureValue(kSection, "b"));
    EXPECT_EQ(nullptr, info->getFeatureValue(kSection, "c"));
    // Setting null removes the key.
    info->setFeatureValue(kSection, "a", nullptr);
    EXPECT_EQ(nullptr, info->getFeatureValue(kSection, "a"));

    // A missing file gives no values rather than keeping the previous ones.
    store->setSettingsPath((file.path() + ".missing").c_str());
    EXPECT_EQ(nullptr, info->getFeatureValue(kSection, "b"));

    // Neither waiting for a FIFO's writer, nor reading a device or a huge file
    // without end: each means no values.
    LogCapture quiet;
    const std::string fifo = file.path() + ".fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The file holds 2 MiB of ';' comment text after a real setting. Even so, it must yield no
    // "b", so its size alone makes it unreadable.
    SettingsFile huge("[NewFeatures]\nb = huge\n" + std::string(2 << 20, ';'));
    for (const std::string& odd : {fifo, std::string("/dev/zero"), huge.path()}) {
        // "b" is shown readable again before each odd path, so a null afterwards comes from the
        // odd path alone.
        store->setSettingsPath(file.path().c_str());
        ASSERT_STREQ("changed", info->getFeatureValue(kSection, "b"));
        store->setSettingsPath(odd.c_str());
        EXPECT_EQ(nullptr, info->getFeatureValue(kSection, "b")) << odd;
    }
    unlink(fifo.c_str());
    unsetenv("KESTRO_SETTINGS");
    store->setSettingsPath(nullptr);
    // With neither a path nor the variable, the built-in default is used.
    EXPECT_EQ("/etc/kestro/settings.ini", store->settingsPath());
}

// Run under the thread sanitizer with the other *Concurrency* suites.
TEST(KestroConcurrencyTest, ReadersAndWriters) {
    // One thread writes "counter" 2000 times while this one reads "stable" 2000 times. Every read
    // must see "yes", and the counter ends at the last value written.
    SettingsFile file("[NewFeatures]\nstable = yes\n");
    Kestro* store = Kestro::getInstance();
    store->setSettingsPath(file.path().c_str());
    KestroFeatureInfo* info = store->getFeatureInfo(2);
    // The info pointer is captured by value; the store is a singleton that outlives the thread.
    std::thread writer([info] {
        for (int i = 0; i < 2000; ++i) info->setFeatureValue(kSection, "counter", std::to_string(i).c_str());
    });
    int seen = 0;
    for (int i = 0; i < 2000; ++i) {
        const char* v = info->getFeatureValue(kSection, "stable");
        seen += v != nullptr && std::string(v) == "yes";
    }
    writer.join();
    EXPECT_EQ(2000, seen);
    EXPECT_STREQ("1999", info->getFeatureValue(kSection, "counter"));
}

// The second argument is passed null throughout. An upper-case mime and a portrait size are
// accepted wherever the landscape size is. Sizes one off from accepted ones (1281, 719, 4098) are
// refused.
TEST(SupportResolutionTest, LimitsByTypeDirectionAndOrientation) {
    const struct {
        const char* mime;
        int width, height;
        bool encoder, supported;
    } cases[] = {
        {"video/avc", 4096, 2304, false, true},   {"video/avc", 4096, 2304, true, false},
        {"video/avc", 3840, 2160, true, true},    {"VIDEO/AVC", 2160, 3840, true, true},  // portrait
        {"video/avc", 4098, 2160, false, false},  {"video/hevc", 7680, 4320, false, true},
        {"video/hevc", 7680, 4320, true, false},  {"video/mpeg2", 1280, 720, true, false},  // no encoder
        {"video/mpeg2", 1280, 720, false, true},  {"video/avc", 0, 720, false, false},
        {"video/avc", 1281, 720, false, false},   {"video/avc", 1280, 719, false, false},
        {"audio/flac", 1280, 720, false, false},  {nullptr, 1280, 720, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.supported, android::isSupportResolution(c.mime, nullptr, c.width, c.height, c.encoder))
            << (c.mime ? c.mime : "null") << " " << c.width << "x" << c.height << (c.encoder ? " encoder" : "");
    }
}
