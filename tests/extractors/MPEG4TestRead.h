#ifndef TESTS_MPEG4_TEST_READ_H
#define TESTS_MPEG4_TEST_READ_H

// Reading MP4 tracks, and what ffprobe recorded about the sample files
// (tests/media/gen/mp4_facts.sh).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <media/IMediaExtractor.h>
#include <media/stagefright/FileSource.h>
#include <media/stagefright/MediaErrors.h>

#include "extractor/Sniffers.h"
#include "extractors/AudioMediaFacts.h"

namespace mp4test {

using audiotest::DataOf;
using audiotest::Int64Of;
using audiotest::IntOf;
using audiotest::TextOf;

// The status a track source answers for a sample with a broken NAL unit.
constexpr android::status_t kCorruptNal = -1099;

inline std::string MediaPath(const std::string& name) { return std::string(ME_TEST_MEDIA_DIR) + "/mp4/" + name; }

inline android::sp<android::IMediaExtractor> OpenBytes(const std::string& bytes) {
    return android::CreateMPEG4Extractor(new android::BufferDataSource(bytes.data(), bytes.size()));
}

// A sample as read: its bytes, times, sync flag and seek target.
using Read = audiotest::Sample;
inline std::string Text(const audiotest::Bytes& b) { return std::string(b.begin(), b.end()); }

// One read, from a seek when `options` are given.
inline android::status_t ReadOne(const android::sp<android::IMediaSource>& source, Read* out,
                                 const android::MediaTrack::ReadOptions* options = nullptr) {
    std::vector<Read> one;
    const android::status_t err = audiotest::ReadSamples(source, &one, 1, options);
    if (err == android::OK) *out = one[0];
    return err;
}

// Starts track `index` and reads it to the end, which must be `expectedEnd`.
inline std::vector<Read> ReadTrack(const android::sp<android::IMediaExtractor>& extractor, size_t index,
                                   android::status_t expectedEnd = android::ERROR_END_OF_STREAM) {
    android::sp<android::IMediaSource> source = extractor->getTrack(index);
    EXPECT_EQ(android::OK, source->start());
    std::vector<Read> samples;
    EXPECT_EQ(expectedEnd, audiotest::ReadSamples(source, &samples));
    return samples;
}

// Apart from the writer tests' types of the same names.
namespace facts {

struct Packet {
    int64_t pts, dts;
    uint32_t size;
    bool key;
};
struct Stream {
    std::string codec;
    int64_t durationUs;
    int32_t width, height, rate, channels, rotationCcw;
    std::vector<Packet> packets;
};
struct Facts {
    int64_t durationUs = 0;
    std::string location;
    std::vector<Stream> streams;
};

// "format", "stream" and "packet" lines of <file>.facts.
inline Facts LoadFacts(const std::string& name) {
    Facts f;
    std::ifstream in(MediaPath(name) + ".facts");
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind, tag;
        size_t index;
        s >> kind;
        if (kind == "format") {
            s >> f.durationUs >> f.location;
        } else if (kind == "stream") {
            Stream st;
            s >> index >> st.codec >> tag >> st.durationUs >> st.width >> st.height >> st.rate >> st.channels >>
                st.rotationCcw;
            f.streams.push_back(st);
        } else if (kind == "packet") {
            Packet p;
            int key;
            s >> index >> p.pts >> p.dts >> p.size >> key;
            p.key = key != 0;
            if (index < f.streams.size()) f.streams[index].packets.push_back(p);
        }
    }
    return f;
}

}  // namespace facts
}  // namespace mp4test

#endif
