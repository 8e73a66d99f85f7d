#ifndef TESTS_RELIABILITY_RESOURCE_BOUNDS_H
#define TESTS_RELIABILITY_RESOURCE_BOUNDS_H

#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "reliability/ReliabilitySupport.h"

#if defined(TESTS_WITH_ASAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace reliability {

// Under AddressSanitizer the allocator's own count (resident size would
// include its quarantine); elsewhere the resident high-water mark.
inline size_t heapBytes() {
#if defined(TESTS_WITH_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
#endif
}

// Ends the process with the case's name when one case runs past its limit: a
// hang must not stall the suite, and ctest's own timeout would not say which
// input caused it. Meanwhile it samples how far the heap grew.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : mLimit(limit), mBase(heapBytes()), mPeak(mBase), mThread([this] { watch(); }) {}
    ~Watchdog() {
        mQuit = true;
        mThread.join();
    }
    void arm(const std::string& what) {
        std::lock_guard<std::mutex> lock(mLock);
        mWhat = what;
        mDeadline = std::chrono::steady_clock::now() + mLimit;
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(mLock);
        mDeadline = std::chrono::steady_clock::time_point::max();
    }
    size_t peakHeapGrowth() {
        mPeak = std::max<size_t>(mPeak, heapBytes());
        return mPeak - mBase;
    }

private:
    void watch() {
        while (!mQuit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            peakHeapGrowth();
            std::lock_guard<std::mutex> lock(mLock);
            if (std::chrono::steady_clock::now() > mDeadline) {
                fprintf(stderr, "%s ran for more than %llds\n", mWhat.c_str(), static_cast<long long>(mLimit.count()));
                fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::seconds mLimit;
    const size_t mBase;
    std::atomic<size_t> mPeak;
    std::mutex mLock;
    std::string mWhat;
    std::chrono::steady_clock::time_point mDeadline = std::chrono::steady_clock::time_point::max();
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};

}  // namespace reliability

#endif
