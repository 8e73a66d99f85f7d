/*
 * Turns a frame request into PNG pictures, either from a video file or from a raw 4:2:0 dump
 * described by the request. A video gives one picture at a given time, or `count` evenly spaced
 * pictures written as a strip into a directory. A raw dump gives one picture: its layout becomes a
 * format message, and the bytes go through the same framePicture conversion as decoded video. Each
 * picture written is passed to the optional callback and then appended to the result, in order.
 * frame() is the entry point; it requires -o and chooses the path by whether a raw layout is
 * present.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <kvucmm/FrameConverter.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/ColorUtils.h>

#include "engine/Frame.h"

#include "FramePicture.h"
#include "FrameStrip.h"
#include "FrameVideo.h"
#include "Input.h"
#include "JobError.h"
#include "OutputFile.h"
#include "Png.h"

using namespace android;

namespace mediaeditor::engine {

namespace {

// NV12 and NV21 keep chroma interleaved in one plane, in opposite U/V order; I420 and YV12 keep
// separate chroma planes, again with U and V swapped. A value outside these four reaches the usage
// error after the switch.
int32_t colorFormatOf(RawFrameLayout::Planes planes) {
    switch (planes) {
        case RawFrameLayout::Planes::kNv12: return KVUCMM::kColorFormatYUV420SemiPlanar;
        case RawFrameLayout::Planes::kNv21: return KVUCMM::kColorFormatNV21;
        case RawFrameLayout::Planes::kI420: return KVUCMM::kColorFormatYUV420Planar;
        case RawFrameLayout::Planes::kYv12: return KVUCMM::kColorFormatYV12;
    }
    usageError("unknown raw frame layout");
}

// Any standard other than BT.709 and BT.2020 is converted as BT.601 625-line.
int32_t standardOf(RawFrameLayout::Standard standard) {
    switch (standard) {
        case RawFrameLayout::Standard::kBt709: return ColorUtils::kColorStandardBT709;
        case RawFrameLayout::Standard::kBt2020: return ColorUtils::kColorStandardBT2020;
        default: return ColorUtils::kColorStandardBT601_625;
    }
}

// The first `need` bytes of the file, without reading the rest (a raw dump
// can be gigabytes).
std::vector<uint8_t> readFrame(const std::string& path, uint64_t need, const std::string& layout) {
    const int fd = openRegularFile(path);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        inputError(path + ": read error (" + systemCause(errno) + ")");
    }
    // A file larger than one frame is accepted, and only its first `need` bytes are read.
    if (uint64_t(st.st_size) < need) {
        close(fd);
        inputError(path + ": " + std::to_string(st.st_size) + " bytes, a " + layout + " 4:2:0 frame needs " +
                   std::to_string(need));
    }
    std::vector<uint8_t> bytes(need);
    size_t done = 0;
    int error = EIO;  // a file that shrank meanwhile
    while (done < bytes.size()) {
        // pread gives each read an explicit offset, and the loop repeats because a read may return
        // fewer bytes than asked. EINTR is retried. A return of 0 ends the loop early and leaves
        // `error` at EIO.
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != bytes.size()) inputError(path + ": read error (" + systemCause(error) + ")");
    return bytes;
}

// commit() is reached only when the PNG was written, because writeError throws first and skips it.
void writePicture(const RgbImage& image, const std::string& path, const std::string& inPath, const OutputOptions& options) {
    OutputFile out(path, {inPath}, options);
    std::string error;
    if (!writePng(out.fd(), image, &error)) writeError(path + ": " + error);
    out.commit();
}

using PictureCallback = std::function<void(const FramePicture&)>;

// The callback sees the picture before it is moved into the result.
void note(FrameResult& result, const PictureCallback& onPicture, FramePicture picture) {
    if (onPicture) onPicture(picture);
    result.pictures.push_back(std::move(picture));
}

void videoFrame(const FrameRequest& request, const JobControl& control, const PictureCallback& onPicture,
                FrameResult& result) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    // A count of zero or less selects the single-picture mode.
    if (request.count <= 0) {
        if (request.atUs < 0) usageError("--at must not be negative");
        // The output path is checked before the video is opened, so a refused -o fails before any
        // decoding.
        checkOutputPath(outPath, {inPath}, request.force);
        VideoPictures video(inPath, request.track, control.cancel);
        int64_t shownUs = 0;
        // shownUs receives the time of the picture actually shown, which may lie after atUs.
        const RgbImage image = video.at(request.atUs, &shownUs);
        writePicture(image, outPath, inPath, {request.force, control.cancel});
        note(result, onPicture, {outPath, image.width, image.height, shownUs});
        StageProgress(control, "frame", 1).complete();
        return;
    }
    struct stat st;
    // A missing path passes this check, because FrameStrip creates the directory; only an existing
    // non-directory is refused here.
    if (stat(outPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) usageError("with --count, -o names a directory");
    VideoPictures video(inPath, request.track, control.cancel);
    FrameStrip strip(outPath, request.count, request.force, control.cancel);
    const StageProgress progress(control, "frame", request.count);
    for (long i = 0; i < request.count; ++i) {
        // Cancellation is checked before each picture, so a cancel stops the strip between
        // decodes.
        checkCancelled(control.cancel);
        // Each picture starts its share of the video.
        int64_t shownUs = 0;
        // For example, a 10 s video with count 4 asks for 0, 2.5, 5 and 7.5 s.
        const RgbImage image = video.at(video.durationUs() * i / request.count, &shownUs);
        strip.write(i, image);
        note(result, onPicture, {strip.path(i), image.width, image.height, shownUs});
        progress.update(i + 1);
    }
    // The pictures move into the directory only after all `count` have been written. If the loop
    // throws, the strip is not committed.
    strip.commit();
}

void rawFrame(const FrameRequest& request, const JobControl& control, const PictureCallback& onPicture,
              FrameResult& result) {
    const RawFrameLayout& raw = *request.raw;
    const int width = raw.width, height = raw.height;
    // Width and height must each lie in 1..16384.
    if (width < 1 || height < 1 || width > 16384 || height > 16384) usageError("--size takes WxH, e.g. 1280x720");
    // Bounded so that every plane size below fits comfortably in 64 bits and the
    // converter's int arithmetic.
    const int stride = raw.stride > 0 ? raw.stride : width;
    // A stride or slice height of zero or less means the picture's own width or height.
    const int sliceHeight = raw.sliceHeight > 0 ? raw.sliceHeight : height;
    // Strides and slice heights are capped at 65536, which keeps the plane sizes small enough for
    // the converter.
    if (stride < width || stride > 4 * 16384 || sliceHeight < height || sliceHeight > 4 * 16384) {
        usageError("--stride and --slice-height must hold the picture");
    }
    const int left = raw.left, top = raw.top;
    // A negative right or bottom means no crop, and the edge defaults to the last column or row.
    // The coordinates are inclusive, so an uncropped 1280x720 picture runs from 0..1279 and
    // 0..719.
    const int right = raw.right < 0 ? width - 1 : raw.right, bottom = raw.bottom < 0 ? height - 1 : raw.bottom;
    if (left < 0 || top < 0 || right < left || bottom < top || right >= width || bottom >= height) {
        usageError("--crop must lie inside the picture");
    }

    // A 4:2:0 frame: the luma plane and two quarter-size chroma planes.
    const uint64_t need = uint64_t(stride) * uint64_t(sliceHeight) +
                          2 * ((uint64_t(stride) + 1) / 2) * ((uint64_t(sliceHeight) + 1) / 2);
    // For a 1280x720 picture with matching stride, `need` is 921600 + 2·640·360 = 1382400 bytes.
    // Odd sizes round the chroma up: 5x3 gives 15 + 2·3·2 = 27. The "stride x slice height" label
    // appears only in the size error.
    const std::vector<uint8_t> frame =
        readFrame(request.inPath, need, std::to_string(stride) + "x" + std::to_string(sliceHeight));

    // These are the keys a decoder's output format would carry, so framePicture treats a raw dump
    // the same way as a decoded frame.
    sp<AMessage> format = new AMessage;
    format->setInt32("width", width);
    format->setInt32("height", height);
    format->setInt32("stride", stride);
    format->setInt32("slice-height", sliceHeight);
    format->setRect("crop", left, top, right, bottom);
    format->setInt32("color-format", colorFormatOf(raw.planes));
    format->setInt32("color-range", raw.fullRange ? ColorUtils::kColorRangeFull : ColorUtils::kColorRangeLimited);
    format->setInt32("color-standard", standardOf(raw.standard));
    // The transfer is SMPTE 170M whatever standard was chosen.
    format->setInt32("color-transfer", ColorUtils::kColorTransferSMPTE_170M);

    checkCancelled(control.cancel);
    // A raw frame is never rotated, and its format has no sar keys, so it is also never stretched.
    const RgbImage image = framePicture(format, frame.data(), 0, request.inPath);
    writePicture(image, request.outPath, request.inPath, {request.force, control.cancel});
    // A raw dump has no timeline, so its shown time is 0.
    note(result, onPicture, {request.outPath, image.width, image.height, 0});
    StageProgress(control, "frame", 1).complete();
}

}  // namespace

FrameResult frame(const FrameRequest& request, const JobControl& control, const PictureCallback& onPicture) {
    return runJobFor<FrameResult>([&](FrameResult& result) {
        // -o is checked here, before either path does any work.
        if (request.outPath.empty()) usageError("-o is required");
        if (request.raw) {
            rawFrame(request, control, onPicture, result);
        } else {
            videoFrame(request, control, onPicture, result);
        }
    });
}

}  // namespace mediaeditor::engine
