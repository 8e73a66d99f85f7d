/*
 * Returns the payload of a WAV file's "data" chunk by walking the RIFF chunks after the 12-byte
 * header, or no bytes when there is none.
 */
#ifndef TESTS_ENGINE_WAV_DATA_H
#define TESTS_ENGINE_WAV_DATA_H

#include <algorithm>
#include <cstring>

#include "TestSupport.h"

// The bytes of a WAV file's "data" chunk.
inline Bytes wavData(const Bytes& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        // Chunk sizes are little-endian.
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24;
        if (memcmp(&file[at], "data", 4) == 0) {
            // A payload that claims more than the file holds is cut at the file's end.
            return Bytes(file.begin() + at + 8, file.begin() + std::min<size_t>(file.size(), at + 8 + size));
        }
        // Odd-sized chunks carry a pad byte, so a 5-byte chunk advances by 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

#endif
