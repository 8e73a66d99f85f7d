#ifndef QNEDIT_EDIT_OVERVIEWS_H
#define QNEDIT_EDIT_OVERVIEWS_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Waveform.h"

#include "Project.h"

namespace qnedit {

// Each input's waveform data at a fine fixed resolution, made once in the
// background from the start of the session (the edited file first), so a
// view of hours of audio is answered from it instead of decoding them
// again at every zoom.
class Overviews {
public:
    static constexpr long kBlock = 256;  // frames per stored pixel

    explicit Overviews(const std::vector<std::shared_ptr<const ProjectFile>>& files);
    ~Overviews() { stop(); }
    void stop();

    // The span of `request` (pixels given) answered from the overview, when
    // an answer's pixel covers many stored ones: its pixels then start at
    // the stored pixel holding the span's start, less than a sixteenth of
    // an answer's pixel early. Waits briefly for the span to be made; what
    // is not made by then is left off (*partial). False: decode the span.
    bool answer(const ProjectFile& file, const mediaeditor::engine::WaveformDataRequest& request,
                mediaeditor::engine::WaveformDataResult* out, bool* partial);

private:
    struct Overview {
        mediaeditor::engine::WaveformDataResult data;
        bool started = false, ended = false, failed = false;
    };

    void make(const std::vector<std::shared_ptr<const ProjectFile>>& files);

    std::mutex mLock;
    std::condition_variable mGrown;
    std::map<std::string, Overview> mOverviews;
    mediaeditor::engine::CancelToken mCancel;
    std::thread mThread;
};

}  // namespace qnedit

#endif
