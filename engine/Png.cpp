/*
 * Encodes RgbImage pictures as 8-bit RGB PNG through libpng, either to a file descriptor or into a
 * byte vector. Both paths share one encoder, whose write callback picks the destination from an
 * FdWriter. The file also builds an RgbImage from little-endian RGB 5:6:5 data and shrinks images
 * by averaging each block of source pixels.
 */
#include "Png.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <unistd.h>

#include "JobError.h"

namespace mediaeditor::engine {

namespace {
struct FdWriter {
    int fd;
    int error;  // errno of the failed write, 0 while none
    std::vector<uint8_t>* memory;  // set: append here instead
};

void writeCallback(png_structp png, png_bytep data, png_size_t length) {
    FdWriter* w = static_cast<FdWriter*>(png_get_io_ptr(png));
    if (w->memory != nullptr) {
        w->memory->insert(w->memory->end(), data, data + length);
        return;
    }
    // Partial writes carry on from where they stopped. Once an error is recorded, later calls
    // write nothing, and encode reports the error after libpng finishes.
    while (length > 0 && w->error == 0) {
        const ssize_t n = write(w->fd, data, length);
        if (n <= 0) {
            // A write that wrote nothing has no errno: the disk is full.
            w->error = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Nothing is buffered between libpng and the descriptor, so a flush has nothing to do.
void flushCallback(png_structp) {}

bool encode(FdWriter writer, const RgbImage& image, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero setjmp result; both structures
    // are then freed and a general message is given.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "cannot encode the picture";
        return false;
    }
    // libpng keeps the address of this by-value copy of writer; the copy lives until encode
    // returns, when its error field is read.
    png_set_write_fn(png, &writer, writeCallback, flushCallback);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Rows lie width * 3 bytes apart; the cast only satisfies libpng's non-const parameter.
        png_write_row(png, const_cast<png_bytep>(&image.pixels[size_t(y) * image.width * 3]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (writer.error != 0) {
        *error = "write failed (" + systemCause(writer.error) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool writePng(int fd, const RgbImage& image, std::string* error) { return encode({fd, 0, nullptr}, image, error); }

bool encodePng(const RgbImage& image, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    return encode({-1, 0, out}, image, error);
}

RgbImage rgb565ToImage(const uint8_t* data, int width, int height) {
    RgbImage image(width, height);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // Each pixel takes two bytes, low byte first.
        const uint16_t v = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        const uint8_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
        // For example, r5 = 31 becomes 248 | 7 = 255, and 0 stays 0.
        image.pixels[3 * i] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
        image.pixels[3 * i + 1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
        image.pixels[3 * i + 2] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
    }
    return image;
}

RgbImage scaleDown(const RgbImage& image, int height) {
    if (height <= 0 || height >= image.height) return image;
    // The width keeps the aspect ratio, rounded: scaling 1920x1080 to 360 rows gives (1920*360 +
    // 540) / 1080 = 640.
    const int width = std::max(1, static_cast<int>((int64_t(image.width) * height + image.height / 2) / image.height));
    RgbImage out(width, height);
    for (int y = 0; y < height; ++y) {
        // Each output row covers source rows [y0, y1). The max guarantees at least one row, and
        // consecutive ranges cover the source without gaps.
        const int y0 = y * image.height / height, y1 = std::max(y0 + 1, (y + 1) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width, x1 = std::max(x0 + 1, (x + 1) * image.width / width);
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = &image.pixels[(size_t(sy) * image.width + x0) * 3];
                for (int sx = x0; sx < x1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const uint32_t n = uint32_t(y1 - y0) * uint32_t(x1 - x0);
            out.set(x, y, uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n));
        }
    }
    return out;
}

}  // namespace mediaeditor::engine
