#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::song
{

/** The one background thread, "Song audio file writer", that moves every song audio capture's
    audio to disk. Captures share it through obtain(): while any owner holds the worker the same
    running thread is handed out; the last owner to let go stops it, waiting for it to finish
    its current slice without a time limit. */
class CaptureWorker
{
public:
    static constexpr const char* threadName = "Song audio file writer";

    /** The running worker, or a new one started now. Any thread except the audio thread. */
    static std::shared_ptr<CaptureWorker> obtain();

    ~CaptureWorker();

    juce::TimeSliceThread& getThread() noexcept { return thread; }

    CaptureWorker (const CaptureWorker&) = delete;
    CaptureWorker& operator= (const CaptureWorker&) = delete;

private:
    CaptureWorker();

    juce::TimeSliceThread thread { threadName };
};

} // namespace orvel::song
