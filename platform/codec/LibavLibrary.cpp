#define LOG_TAG "LibavLibrary"
#include "codec/LibavLibrary.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <log/log.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/macros.h>
}

namespace android {

namespace {

// The major version is the ABI: the one the headers here describe.
constexpr char kSoname[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

// Errors only; its warnings are about features it lacks.
void ForwardLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[256];
    vsnprintf(line, sizeof(line), format, args);
    const size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
    ALOGW("codec: %s", line);
}

bool Load(LibavLibrary* lib) {
    // Its own dependency, libavutil, comes with it and is searched by dlsym.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ALOGE("the codec library cannot be loaded: %s", dlerror());
        return false;
    }
#define ME_LIBAV_RESOLVE(name)                                                   \
    lib->name = reinterpret_cast<decltype(lib->name)>(dlsym(handle, #name));     \
    if (lib->name == nullptr) {                                                  \
        ALOGE("the codec library %s has no %s", kSoname, #name);                 \
        return false;                                                            \
    }
    ME_LIBAV_FUNCTIONS(ME_LIBAV_RESOLVE)
#undef ME_LIBAV_RESOLVE
    lib->av_log_set_callback(ForwardLog);
    return true;
}

}  // namespace

const LibavLibrary* LoadLibav() {
    static LibavLibrary lib;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = Load(&lib); });
    return loaded ? &lib : nullptr;
}

}  // namespace android
