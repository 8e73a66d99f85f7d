/*
 * Converts one decoded 4:2:0 frame into an RgbImage in three steps: the colour converter turns the
 * crop into RGB 5:6:5, toSquarePixels rescales the width when the format declares non-square
 * pixels, and turned rotates the result. Each helper returns its input unchanged when it has
 * nothing to do.
 */
#include "FramePicture.h"

#include <algorithm>
#include <vector>

#include "JobError.h"
#include "Input.h"
#include "QNMediaEditorColorUtils.h"

using namespace android;
using namespace android::qnmediaeditor;

namespace mediaeditor::engine {

namespace {

RgbImage turned(const RgbImage& in, int rotation) {
    // Any rotation other than 90, 180 or 270 returns a copy of the input.
    if (rotation != 90 && rotation != 180 && rotation != 270) return in;
    const bool quarter = rotation != 180;
    RgbImage out(quarter ? in.height : in.width, quarter ? in.width : in.height);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int ox = x, oy = y;
            // At 90° clockwise, source (0,0) lands at (height-1, 0), the top-right corner. A 4x2
            // image becomes 2x4.
            if (rotation == 90) ox = in.height - 1 - y, oy = x;
            if (rotation == 180) ox = in.width - 1 - x, oy = in.height - 1 - y;
            if (rotation == 270) ox = y, oy = in.width - 1 - x;
            const uint8_t* p = &in.pixels[(size_t(y) * in.width + x) * 3];
            out.set(ox, oy, p[0], p[1], p[2]);
        }
    }
    return out;
}

// Players show pixels of another shape (sar-width:sar-height in the format)
// by stretching the picture across: same height, width times the aspect.
RgbImage toSquarePixels(const RgbImage& in, const sp<AMessage>& format) {
    // The new width is in.width·num/den rounded to nearest. For example, 720 wide at 4:3 gives
    // (2880+1)/3 = 960, and at 8:9 gives (5760+4)/9 = 640. Missing, non-positive or equal factors
    // leave the image as it is.
    int32_t num = 0, den = 0;
    if (!format->findInt32("sar-width", &num) || !format->findInt32("sar-height", &den) || num <= 0 || den <= 0 ||
        num == den) {
        return in;
    }
    const int64_t width = (int64_t(in.width) * num + den / 2) / den;
    if (width < 1 || width > 16384) return in;
    RgbImage out(int(width), in.height);
    for (int x = 0; x < out.width; ++x) {
        // Linear between the two source columns around this one's centre.
        const double at = std::min(std::max((x + 0.5) * in.width / out.width - 0.5, 0.0), in.width - 1.0);
        const int x0 = int(at), x1 = std::min(x0 + 1, in.width - 1);
        const double f = at - x0;
        for (int y = 0; y < in.height; ++y) {
            const uint8_t* a = &in.pixels[(size_t(y) * in.width + x0) * 3];
            const uint8_t* b = &in.pixels[(size_t(y) * in.width + x1) * 3];
            uint8_t* o = &out.pixels[(size_t(y) * out.width + x) * 3];
            // The +0.5 rounds to the nearest value. A mix of two bytes stays within 0..255.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(a[c] + (b[c] - a[c]) * f + 0.5);
        }
    }
    return out;
}

}  // namespace

RgbImage framePicture(const sp<AMessage>& format, const uint8_t* yuv, int rotation, const std::string& what) {
    // right and bottom start at -1, so when neither crop nor width is present the width is 0 and
    // the frame is refused as having no visible picture.
    int32_t left = 0, top = 0, right = -1, bottom = -1, width = 0, height = 0;
    if (!format->findRect("crop", &left, &top, &right, &bottom)) {
        format->findInt32("width", &width);
        format->findInt32("height", &height);
        right = width - 1, bottom = height - 1;
    }
    // Crop edges are inclusive, so a crop of 0..1279 is 1280 wide.
    const int64_t outW = int64_t(right) - left + 1, outH = int64_t(bottom) - top + 1;
    if (outW <= 0 || outH <= 0 || outW > 16384 || outH > 16384) inputError(what + ": no visible picture");
    sp<QNMediaEditorColorUtils> colors = new QNMediaEditorColorUtils();
    colors->setOutputFormat(format);
    // The buffer holds the cropped picture at two bytes per RGB 5:6:5 pixel.
    std::vector<uint8_t> rgb(size_t(outW) * outH * 2);
    const status_t err = colors->convert(yuv, rgb.data());
    if (err != OK) inputError(what + ": the colour converter refused the frame (" + describeStatus(err) + ")");
    // The stretch runs before the rotation because the pixel aspect applies across the stored
    // picture, before it is turned.
    return turned(toSquarePixels(rgb565ToImage(rgb.data(), int(outW), int(outH)), format), rotation);
}

}  // namespace mediaeditor::engine
