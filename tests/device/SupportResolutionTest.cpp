/*
 * A single table-driven test checks `isSupportResolution` against fixed cases. It expects separate
 * decoder and encoder limits per mime type, case-insensitive mimes, portrait sizes accepted where
 * landscape ones are, and no encoder for mpeg2. A zero, negative or off-by-one size is refused, as
 * is a non-video mime or a null one.
 */
#include <gtest/gtest.h>

#include <media/stagefright/SupportResolution.h>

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
        {"video/avc", -1280, 720, false, false},  {"video/avc", 1281, 720, false, false},
        {"video/avc", 1280, 719, false, false},   {"audio/flac", 1280, 720, false, false},
        {nullptr, 1280, 720, false, false},
    };
    for (const auto& c : cases) {
        // The failure message names the case, printing "null" for the missing mime.
        EXPECT_EQ(c.supported, android::isSupportResolution(c.mime, nullptr, c.width, c.height, c.encoder))
            << (c.mime ? c.mime : "null") << " " << c.width << "x" << c.height << (c.encoder ? " encoder" : "");
    }
}
