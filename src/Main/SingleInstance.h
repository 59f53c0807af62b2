#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** One normal instance per user, and the hand-over of a later launch's command line to it.

    The first instance holds an flock on "instance.lock" in the per-user temporary root and
    listens on the UNIX socket "instance.sock" beside it. Each request is a 4-byte big-endian
    length and that many bytes of UTF-8 (at most 64 KiB), answered with one acknowledgement
    byte. The listening side runs on the message thread through the event loop's descriptor
    callbacks and never blocks: it accepts only peers of its own user, reads what has arrived,
    and drops a connection that announces too much, breaks off or stalls past peerTimeoutMs.
    A later instance finds the lock held, sends its command line, waits up to ackWaitMs for the
    answer and is done; when it cannot connect (the first one is exiting) it retries the lock for
    a moment and then runs on its own. */
class SingleInstance : private juce::Timer
{
public:
    enum class Outcome
    {
        primary,      // this process holds the lock and listens
        handedOver,   // another instance took the command line; this one should quit
        standalone    // neither: run without the single-instance rule
    };

    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int peerTimeoutMs = 5000;
    static constexpr int ackWaitMs = 2000;
    static constexpr int maxConnections = 16;
    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* socketFileName = "instance.sock";

    /** Works in the given folder (normally UserTempRoot::get()); an empty File gives standalone. */
    explicit SingleInstance (const juce::File& folder);
    ~SingleInstance() override;

    /** Decides this process's role. Message thread; as the sender it blocks for at most
        about ackWaitMs plus the lock retries. */
    Outcome start (const juce::String& commandLine);

    /** Called on the message thread with each command line received as the first instance. */
    std::function<void (const juce::String&)> onCommandLine;

    /** How long a peer may take to deliver its request (peerTimeoutMs by default). */
    void setPeerTimeout (int milliseconds) noexcept { peerTimeout = milliseconds; }

    int getNumOpenConnections() const noexcept { return static_cast<int> (connections.size()); }

    /** True while the stall watch runs: only while a peer is connected. */
    bool isWatchingPeers() const noexcept { return isTimerRunning(); }

    /** Sends a command line to the instance listening in the folder; true when it was
        acknowledged within the wait. Blocks the calling thread. */
    static bool sendCommandLine (const juce::File& folder, const juce::String& commandLine, int waitMs = ackWaitMs);

private:
    struct Connection
    {
        int fd = -1;
        juce::uint32 openedAt = 0;
        juce::MemoryBlock received;
    };

    bool tryLock();
    bool listen();
    void acceptPending();
    void readFrom (int fd);
    void dropConnection (int fd);
    void timerCallback() override;

    juce::File folder;
    int peerTimeout = peerTimeoutMs;
    int lockFd = -1;
    int listenFd = -1;
    std::vector<Connection> connections;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};

} // namespace orvel
