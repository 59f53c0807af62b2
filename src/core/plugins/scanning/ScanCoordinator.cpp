#include "core/plugins/scanning/ScanCoordinator.h"

#include "core/plugins/scanning/ScanProtocol.h"
#include "base/Logger.h"

#include <csignal>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel
{

namespace
{
/** The live children that this thread has started (the kernel keeps the list per thread). The
    framework does not say which process it started for the worker, nor does it end one that
    hangs; comparing the list before and after the launch finds it. */
std::set<int> childrenOfThisThread()
{
    const auto tid = (long) ::syscall (SYS_gettid);
    const auto text = juce::File ("/proc/self/task/" + juce::String (tid) + "/children").loadFileAsString();
    std::set<int> pids;
    for (const auto& token : juce::StringArray::fromTokens (text, " \n", ""))
        if (token.getIntValue() > 0)
            pids.insert (token.getIntValue());
    return pids;
}
} // namespace

ScanCoordinator::~ScanCoordinator()
{
    endWorkerProcess (2000);
}

void ScanCoordinator::terminateWorker()
{
    endWorkerProcess (0);
}

void ScanCoordinator::closeChannel()
{
    // The framework's channel reports a failed ping through a callback on the message thread;
    // closing the channel on another thread while that callback runs would destroy the channel
    // under it. So another thread closes it holding the message thread's lock. When the lock
    // cannot be had because this thread or job is being told to stop, it is the message thread
    // that waits for it to end, and no callback of the channel can be running there.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread() || messages->currentThreadHasLockedMessageManager())
    {
        killWorkerProcess();
        return;
    }
    std::optional<juce::MessageManagerLock> lock;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        lock.emplace (job);
    else
        lock.emplace (juce::Thread::getCurrentThread());
    killWorkerProcess();
}

void ScanCoordinator::endWorkerProcess (int graceMs)
{
    // The framework tells the worker to go and closes the channel, but leaves the process.
    closeChannel();

    const juce::ScopedLock lock (processLock);
    if (workerPid <= 0 || workerExited)
        return;

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, graceMs);
    while (::waitpid (workerPid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            ::kill (workerPid, SIGKILL);
            ::waitpid (workerPid, &status, 0);
            break;
        }
        juce::Thread::sleep (10);
    }
    workerPid = 0;
}

bool ScanCoordinator::hasWorkerExited()
{
    const juce::ScopedLock lock (processLock);
    if (! workerExited && workerPid > 0)
    {
        int status = 0;
        if (::waitpid (workerPid, &status, WNOHANG) == workerPid)
        {
            workerExited = true;
            connectionLost = true;
        }
    }
    return workerExited;
}

bool ScanCoordinator::ensureWorkerLaunched (const juce::File& executable)
{
    if (launched)
        return true;

    connectionLost = false;
    ready = false;
    workerExited = false;
    launchTime = juce::Time::getMillisecondCounter();

    if (! executable.existsAsFile())
    {
        ORVEL_LOG_ERROR ("[scan] cannot launch scan worker: %s is not a file (the running binary could not be located)",
                         executable.getFullPathName().toRawUTF8());
        return false;
    }

    const auto before = childrenOfThisThread();
    {
        // The framework makes the channel's FIFOs for everyone to write; under this mask they
        // are the user's alone.
        const auto previousMask = ::umask (077);
        launched = launchWorkerProcess (executable, scanprotocol::workerMarker, 0, 0);
        ::umask (previousMask);
    }
    for (const int pid : childrenOfThisThread())
        if (before.count (pid) == 0)
            workerPid = pid;

    if (launched)
        ORVEL_LOG_INFO ("[scan] launched scan worker: %s (regular file: %s, %lld bytes)",
                        executable.getFullPathName().toRawUTF8(), executable.existsAsFile() ? "yes" : "NO",
                        (long long) executable.getSize());
    else
        ORVEL_LOG_ERROR ("[scan] could not launch scan worker from %s", executable.getFullPathName().toRawUTF8());
    return launched;
}

bool ScanCoordinator::sendScanRequest (int id, const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    if (! launched || hasWorkerExited())
        return false;
    return sendMessageToWorker (scanprotocol::writeMessage (*scanprotocol::makeScanRequest (id, formatName, fileOrIdentifier)));
}

bool ScanCoordinator::waitForReply (int id, juce::OwnedArray<juce::PluginDescription>& result,
                                    const std::atomic<bool>& cancel, int limitMs,
                                    const std::function<bool()>& shouldExit)
{
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        std::unique_ptr<juce::XmlElement> reply;
        {
            const juce::ScopedLock lock (replyLock);
            for (auto it = receivedReplies.rbegin(); it != receivedReplies.rend(); ++it)
            {
                if ((*it)->getIntAttribute ("id", 0) == id)
                {
                    reply = std::move (*it);
                    receivedReplies.erase (std::next (it).base());
                    break;
                }
            }
        }

        if (reply != nullptr)
        {
            int read = 0;
            for (auto* child : reply->getChildIterator())
            {
                if (read++ >= scanprotocol::maxDescriptionsPerReply)
                    break;
                juce::PluginDescription description;
                if (scanprotocol::readDescription (*child, description))
                {
                    description.lastInfoUpdateTime = juce::Time::getCurrentTime();
                    result.add (new juce::PluginDescription (description));
                }
            }
            return true;
        }

        if (connectionLost || hasWorkerExited() || cancel || ! launched || (shouldExit != nullptr && shouldExit()))
            return false;

        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        if (limitMs > 0 && elapsed > (juce::uint32) limitMs)
        {
            ORVEL_LOG_WARN ("[scan] request %d timed out after %dms", id, limitMs);
            return false;
        }

        replyEvent.wait (50);
    }
}

int ScanCoordinator::getNumUnclaimedReplies() const
{
    const juce::ScopedLock lock (replyLock);
    return (int) receivedReplies.size();
}

void ScanCoordinator::handleMessageFromWorker (const juce::MemoryBlock& block)
{
    auto message = scanprotocol::readMessage (block);
    if (message == nullptr)
        return;

    if (message->hasTagName (scanprotocol::readyTag))
    {
        ready = true;
        return;
    }

    if (! message->hasTagName (scanprotocol::foundTag))
        return;

    {
        const juce::ScopedLock lock (replyLock);
        receivedReplies.push_back (std::move (message));
        if ((int) receivedReplies.size() > maxUnclaimedReplies)
            receivedReplies.erase (receivedReplies.begin());
    }
    replyEvent.signal();
}

void ScanCoordinator::handleConnectionLost()
{
    connectionLost = true;
    replyEvent.signal();
}

} // namespace orvel
