/*
 * Copies a typed data item out of metadata into a byte vector, or gives an empty vector when the
 * key is absent.
 */
#ifndef TESTS_UTILS_TEST_HELPERS_H
#define TESTS_UTILS_TEST_HELPERS_H

#include <media/stagefright/MetaData.h>

#include "TestSupport.h"

inline Bytes blobOf(const android::MetaDataBase& meta, uint32_t key) {
    uint32_t type;
    const void* data;
    size_t size;
    if (!meta.findData(key, &type, &data, &size)) return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}

#endif
