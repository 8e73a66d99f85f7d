/*
 * Checks the Matroska extractor against facts recorded from real files by other tools. For each
 * line of facts.txt, the first test opens the file and compares the stated duration and the
 * comma-joined track MIME list. It hashes the first track's audio, either as raw bytes or decoded,
 * and compares each decoded picture's visible pixels with ffmpeg's framemd5 list. The second test
 * first reads a video track straight through to learn its sync times, then checks where each seek
 * mode lands against them. It also checks that audio seeks land near the target.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/VideoDecoderSource.h>

#include "Md5.h"
#include "TestSupport.h"
#include "codec/CodecTestSupport.h"
#include "extractor/Sniffers.h"
#include "mpeg4/MPEG4Source.h"

using namespace android;
using namespace codectest;

namespace {

typedef MediaTrack::ReadOptions RO;

// One whitespace-separated record of facts.txt; `codecs` is a comma list, `frames` stays text to
// compare with to_string, and `md5` of "-" means no audio hash.
struct Facts {
    std::string file;
    int64_t durationUs = 0;
    std::string codecs;
    std::string frames, md5;
};

// Extraction stops at the first field that fails, so a short last line is dropped rather than
// half-filled; `f` is reused and each field is overwritten.
std::vector<Facts> ReadFacts() {
    std::vector<Facts> all;
    std::ifstream in(Path("matroska/facts.txt"));
    Facts f;
    while (in >> f.file >> f.durationUs >> f.codecs >> f.frames >> f.md5) all.push_back(f);
    return all;
}

// Names not in the table come back unchanged, so an unknown codec still shows up in the MIME list
// comparison.
std::string MimeFor(const std::string& codec) {
    static const std::map<std::string, const char*> kMimes = {
        {"vp8", MEDIA_MIMETYPE_VIDEO_VP8},  {"vp9", MEDIA_MIMETYPE_VIDEO_VP9},   {"av1", MEDIA_MIMETYPE_VIDEO_AV1},
        {"h264", MEDIA_MIMETYPE_VIDEO_AVC}, {"hevc", MEDIA_MIMETYPE_VIDEO_HEVC}, {"aac", MEDIA_MIMETYPE_AUDIO_AAC},   {"opus", MEDIA_MIMETYPE_AUDIO_OPUS},
        {"vorbis", MEDIA_MIMETYPE_AUDIO_VORBIS}, {"flac", MEDIA_MIMETYPE_AUDIO_FLAC},
        {"pcm_s16be", MEDIA_MIMETYPE_AUDIO_RAW}};
    auto it = kMimes.find(codec);
    return it == kMimes.end() ? codec : it->second;
}

sp<IMediaExtractor> Open(const std::string& path) { return MediaExtractorFactory::Create(new FileSource(path.c_str())); }

// ffmpeg's framemd5 hashes, in output order.
std::vector<std::string> FrameMd5s(const std::string& file) {
    std::vector<std::string> hashes;
    std::ifstream in(Path("matroska/" + file + ".framemd5"));
    std::string line;
    while (std::getline(in, line)) {
        // The hash is the text after the last space; lines starting with '#' are the header.
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

// Assumes a planar 4:2:0 buffer: luma is stride*slice bytes, then two chroma planes of
// (stride/2)*(slice/2). The crop rect is inclusive. For example, with stride 64, slice 48 and crop
// 0..39 x 0..29, luma rows 0..29 give 40 bytes each. U starts at 3072 with rows 0..14 of 20 bytes
// at a 32-byte stride, and V starts at 3840. Without a crop rect, bottom stays -1 and nothing is
// hashed.
std::string PictureMd5(const sp<MetaData>& format, MediaBufferBase* buffer) {
    int32_t left = 0, top = 0, right = -1, bottom = -1, stride = 0, slice = 0;
    format->findRect(kKeyCropRect, &left, &top, &right, &bottom);
    format->findInt32(kKeyStride, &stride);
    format->findInt32(kKeySliceHeight, &slice);
    const uint8_t* p = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
    std::vector<uint8_t> visible;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane ? 1 : 0;
        const uint8_t* base = p + (plane == 0 ? 0 : stride * slice + (plane - 1) * (stride / 2) * (slice / 2));
        for (int y = top >> shift; y <= bottom >> shift; ++y) {
            const uint8_t* row = base + y * (stride >> shift);
            visible.insert(visible.end(), row + (left >> shift), row + (right >> shift) + 1);
        }
    }
    return testmd5::Md5Hex(visible.data(), visible.size());
}

// Gives an empty list if the decoder can't be created or started. The format is fetched for every
// buffer, so a mid-stream format change is followed.
std::vector<std::string> DecodedPictureMd5s(const sp<IMediaSource>& track) {
    std::vector<std::string> hashes;
    sp<VideoDecoderSource> decoder = VideoDecoderSource::Create(track);
    if (decoder == nullptr || decoder->start() != OK) return hashes;
    MediaBufferBase* buffer;
    while (decoder->read(&buffer) == OK) {
        hashes.push_back(PictureMd5(decoder->getFormat(), buffer));
        buffer->release();
    }
    decoder->stop();
    return hashes;
}

// The sync sample times of a track, read straight through.
std::vector<int64_t> SyncTimes(const sp<IMediaSource>& track) {
    std::vector<int64_t> times;
    track->start();
    MediaBufferBase* buffer;
    while (track->read(&buffer) == OK) {
        int32_t sync = 0;
        int64_t t = 0;
        buffer->meta_data().findInt32(kKeyIsSyncFrame, &sync);
        buffer->meta_data().findInt64(kKeyTime, &t);
        if (sync) times.push_back(t);
        buffer->release();
    }
    track->stop();
    return times;
}

// The track must already be started; -1 means the read after the seek failed.
int64_t TimeAfterSeek(const sp<IMediaSource>& track, int64_t timeUs, RO::SeekMode mode) {
    RO options;
    options.setSeekTo(timeUs, mode);
    MediaBufferBase* buffer = nullptr;
    int64_t t = -1;
    if (track->read(&buffer, &options) != OK) return -1;
    buffer->meta_data().findInt64(kKeyTime, &t);
    buffer->release();
    return t;
}

}  // namespace

// Files of ffmpeg (live and plain), mediabunny, mkvmerge (with chapters and an
// attachment) and GStreamer: the tracks, the duration (stated, or found
// from the last block of a live recording), the audio decoded to the
// sample as ffmpeg decodes it, every picture as ffmpeg's framemd5 has it.
TEST(MatroskaExtractorTest, ProducersFilesReadAndDecodeAsFfmpegDoes) {
    const std::vector<Facts> all = ReadFacts();
    ASSERT_EQ(all.size(), 10u);
    for (const Facts& f : all) {
        SCOPED_TRACE(f.file);
        sp<IMediaExtractor> extractor = Open(Path("matroska/" + f.file));
        ASSERT_NE(extractor, nullptr);
        int64_t durationUs = -1;
        extractor->getMetaData()->findInt64(kKeyDuration, &durationUs);
        // Durations may differ by up to 1 ms.
        EXPECT_NEAR(durationUs, f.durationUs, 1000);
        std::string codecs;
        for (size_t i = 0; i < extractor->countTracks(); ++i) {
            const char* mime = "";
            const sp<MetaData> meta = extractor->getTrackMetaData(i);
            meta->findCString(kKeyMIMEType, &mime);
            codecs += std::string(i ? "," : "") + mime;
        }
        std::string expected;
        std::stringstream list(f.codecs);
        for (std::string c; std::getline(list, c, ',');) expected += (expected.empty() ? "" : ",") + MimeFor(c);
        EXPECT_EQ(codecs, expected);
        // Raw PCM is hashed as the extractor delivers it, without a decoder; this path is taken
        // only when the file's sole track is raw audio.
        if (f.md5 != "-" && expected == MEDIA_MIMETYPE_AUDIO_RAW) {
            // Big-endian PCM comes out little-endian.
            std::vector<uint8_t> pcm;
            sp<IMediaSource> track = FirstTrack("matroska/" + f.file);
            ASSERT_EQ(track->start(), OK);
            MediaBufferBase* buffer;
            while (track->read(&buffer) == OK) {
                const uint8_t* p = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
                pcm.insert(pcm.end(), p, p + buffer->range_length());
                buffer->release();
            }
            track->stop();
            EXPECT_EQ(testmd5::Md5Hex(pcm.data(), pcm.size()), f.md5);
        } else if (f.md5 != "-") {
            const Decoded d = DecodeAll(FirstTrack("matroska/" + f.file));
            EXPECT_EQ(d.status, ERROR_END_OF_STREAM);
            ASSERT_GT(d.channels, 0);
            // Frames are counted per channel: total samples divided by channels.
            EXPECT_EQ(std::to_string(d.pcm.size() / d.channels), f.frames);
            if (kHostFloatRounding) {
                // The hash covers pcm.size()*2 bytes, two per sample.
                EXPECT_EQ(testmd5::Md5Hex(reinterpret_cast<const uint8_t*>(d.pcm.data()), d.pcm.size() * 2), f.md5);
            }
        }
        const std::vector<std::string> pictures = FrameMd5s(f.file);
        // Pictures are checked only for files that have a framemd5 list.
        if (!pictures.empty()) EXPECT_EQ(DecodedPictureMd5s(FirstTrack("matroska/" + f.file, "video/")), pictures);
    }
}

// With cues (ffmpeg's and mkvmerge's files) and without (the live one, and
// GStreamer's, whose keyframe is the first picture only), every mode lands
// on the keyframe the file's own keyframe times call for; audio lands on
// the frame that holds the time.
TEST(MatroskaExtractorTest, SeeksLandOnTheRightFrameWithAndWithoutCues) {
    for (const char* file : {"live_vp8_opus.webm", "vp9_vorbis.webm", "mkvmerge_avc_aac.mkv", "mkvmerge_hevc_vorbis.mkv", "gst_vp8_opus.webm"}) {
        SCOPED_TRACE(file);
        sp<IMediaSource> video = FirstTrack(std::string("matroska/") + file, "video/");
        const std::vector<int64_t> syncs = SyncTimes(video);
        ASSERT_FALSE(syncs.empty());
        ASSERT_EQ(video->start(), OK);
        // Take syncs {0, 1000000, 2000000} and a target of 1300000. upper_bound finds 2000000, so
        // PREVIOUS_SYNC and CLOSEST both expect 1000000 and NEXT_SYNC expects lower_bound's
        // 2000000. A target before the first sync expects the first one, and one past the last
        // sync expects -1.
        for (int64_t target : {int64_t(0), int64_t(500000), int64_t(1300000), int64_t(1999000)}) {
            SCOPED_TRACE(target);
            auto after = std::upper_bound(syncs.begin(), syncs.end(), target);
            const int64_t previous = after == syncs.begin() ? syncs.front() : *(after - 1);
            EXPECT_EQ(TimeAfterSeek(video, target, RO::SEEK_PREVIOUS_SYNC), previous);
            EXPECT_EQ(TimeAfterSeek(video, target, RO::SEEK_CLOSEST), previous);
            EXPECT_EQ(TimeAfterSeek(video, target, RO::SEEK_NEXT_SYNC),
                      syncs.back() < target ? -1 : *std::lower_bound(syncs.begin(), syncs.end(), target));
        }
        // Nine seconds is past every file's last keyframe, so the read must fail.
        EXPECT_EQ(TimeAfterSeek(video, 9000000, RO::SEEK_NEXT_SYNC), -1);
        video->stop();

        sp<IMediaSource> audio = FirstTrack(std::string("matroska/") + file);
        ASSERT_EQ(audio->start(), OK);
        for (int64_t target : {int64_t(734567), int64_t(300000), int64_t(0)}) {
            const int64_t t = TimeAfterSeek(audio, target, RO::SEEK_CLOSEST);
            EXPECT_LE(t, target + 10000);  // a block's time includes the codec delay
            // Audio must land no more than 10 ms after the target and less than 70 ms before it.
            EXPECT_GT(t, target - 70000);
        }
        audio->stop();
    }
}
