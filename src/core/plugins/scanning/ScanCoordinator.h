#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** The application's end of the channel to one scan worker process: launches the worker,
    sends SCAN requests and collects the FOUND replies that the channel's thread delivers.
    Destroying it ends the worker: a worker that does not go at once is killed. */
class ScanCoordinator : public juce::ChildProcessCoordinator
{
public:
    /** Unclaimed replies beyond this many are dropped, oldest first, so a worker that floods
        the channel cannot grow the list without end. */
    static constexpr int maxUnclaimedReplies = 64;

    ScanCoordinator() = default;
    ~ScanCoordinator() override;

    /** Starts the worker from the executable unless one is running; false when it cannot be
        started. The channel's FIFOs are private to the user (mode 0600). */
    bool ensureWorkerLaunched (const juce::File& executable);

    bool sendScanRequest (int id, const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Waits for the reply to a request and moves its descriptions into the result. False when
        the connection is lost, the worker was never launched, the cancel flag is set, the
        exit test answers true, or the limit (ms; 0 or less waits without end) passes. */
    bool waitForReply (int id, juce::OwnedArray<juce::PluginDescription>& result, const std::atomic<bool>& cancel,
                       int limitMs, const std::function<bool()>& shouldExit = {});

    /** Ends the worker now: the framework's channel is closed and the process killed. */
    void terminateWorker();

    /** True once the worker process has ended (it is then reaped, and the connection counts
        as lost): a dead worker is noticed at once, whether or not the message thread runs
        the framework's own ping check. */
    bool hasWorkerExited();

    bool isLaunched() const noexcept { return launched; }
    bool isConnectionLost() const noexcept { return connectionLost.load(); }
    bool isReady() const noexcept { return ready.load(); }
    juce::uint32 getLaunchTime() const noexcept { return launchTime; }
    int getWorkerProcessId() const noexcept { return workerPid; }
    int getNumUnclaimedReplies() const;

    /** Channel callbacks (the channel's thread; public so that tests can feed them). */
    void handleMessageFromWorker (const juce::MemoryBlock&) override;
    void handleConnectionLost() override;

private:
    void endWorkerProcess (int graceMs);
    void closeChannel();

    bool launched = false;
    std::atomic<bool> connectionLost { false };
    std::atomic<bool> ready { false };
    juce::uint32 launchTime = 0;
    int workerPid = 0;
    std::atomic<bool> workerExited { false };
    juce::CriticalSection processLock;

    mutable juce::CriticalSection replyLock;
    std::vector<std::unique_ptr<juce::XmlElement>> receivedReplies;
    juce::WaitableEvent replyEvent;

    JUCE_DECLARE_NON_COPYABLE (ScanCoordinator)
};

} // namespace orvel
