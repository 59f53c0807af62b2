/*
 * Runs each crash report post on its own thread and hands the outcome back through the message
 * queue. The object and its threads share one pair of flags, held by shared pointer so that a
 * thread can outlive the object. Each upload pairs its thread with a future, which lets finished
 * threads be found without blocking.
 */
#include "core/network/CrashReportUploader.h"

#include "core/network/HttpsFetch.h"
#include "base/Logger.h"

#include <juce_events/juce_events.h>

#include <chrono>

namespace orvel
{

// The flags go first so that running posts begin to stop before the wait. The deadline is common
// to all uploads: three stuck ones cost 3000 ms together, not 9000. Each thread must be joined or
// detached, because destroying a joinable std::thread ends the program.
CrashReportUploader::~CrashReportUploader()
{
    shared->ownerAlive = false;
    shared->cancel = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (shutdownWaitMs);
    for (auto& upload : uploads)
    {
        if (upload.finished.wait_until (deadline) == std::future_status::ready)
            upload.thread.join();
        else
            upload.thread.detach();   // it holds only its own copies and the shared flags
    }
}

void CrashReportUploader::start (const juce::String& endpoint, const juce::String& body, const juce::StringArray& headerLines,
                                 std::function<void (bool)> onFinished)
{
    // Clears ended uploads here, so the list does not grow with each report.
    joinFinished();

    std::promise<void> done;
    Upload upload;
    upload.finished = done.get_future();
    upload.thread = std::thread ([endpoint, body, headerLines, onFinished = std::move (onFinished), state = shared,
                                  done = std::move (done)]() mutable
                                 {
                                     const bool sent = HttpsFetch::post (endpoint, body, headerLines, uploadTimeoutMs, &state->cancel);
                                     ORVEL_LOG_INFO ("Crash report: %s", sent ? "sent" : "send failed");
                                     if (state->ownerAlive)
                                         juce::MessageManager::callAsync ([state, sent, onFinished = std::move (onFinished)]
                                                                          {
                                                                              // Asked again on the message thread, since the owner
                                                                              // may have been destroyed while this call was
                                                                              // queued.
                                                                              if (state->ownerAlive && onFinished)
                                                                                  onFinished (sent);
                                                                          });
                                     // Comes last, so a ready future means the thread has nothing
                                     // left but to return and join() is brief.
                                     done.set_value();
                                 });
    uploads.push_back (std::move (upload));
}

int CrashReportUploader::getNumRunning() const
{
    int n = 0;
    for (const auto& upload : uploads)
        if (upload.finished.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
            ++n;
    return n;
}

// A zero wait only polls the future. The thread is joined before its entry is erased, and erase
// already yields the next entry, so only the other branch advances.
void CrashReportUploader::joinFinished()
{
    for (auto it = uploads.begin(); it != uploads.end();)
    {
        if (it->finished.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
        {
            it->thread.join();
            it = uploads.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace orvel
