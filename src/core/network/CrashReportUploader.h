#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace orvel
{

/** Sends crash reports on background threads that it owns. Each upload posts the body with its
    header lines, logs "Crash report: sent" or "Crash report: send failed" and reports the
    outcome on the message thread. The destructor cancels what is still running and waits a
    bounded time for each thread; one that does not end in time is left to finish on its own
    copies of its data. */
class CrashReportUploader
{
public:
    static constexpr int uploadTimeoutMs = 20000;
    static constexpr int shutdownWaitMs = 3000;

    CrashReportUploader() = default;
    ~CrashReportUploader();

    /** Starts one upload; onFinished (sent) runs later on the message thread, unless this
        object is gone by then. */
    void start (const juce::String& endpoint, const juce::String& body, const juce::StringArray& headerLines,
                std::function<void (bool sent)> onFinished);

    /** Uploads still running. */
    int getNumRunning() const;

private:
    struct Upload
    {
        std::thread thread;
        std::future<void> finished;
    };
    struct Shared
    {
        std::atomic<bool> cancel { false };
        std::atomic<bool> ownerAlive { true };
    };

    void joinFinished();

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<Upload> uploads;

    JUCE_DECLARE_NON_COPYABLE (CrashReportUploader)
};

} // namespace orvel
