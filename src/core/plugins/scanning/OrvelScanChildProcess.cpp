/*
 * Runs the worker side of plug-in scanning: it connects to the coordinator, takes in SCAN requests
 * and sends back the descriptions found. Incoming requests go to a queue that handleAsyncUpdate
 * empties on the message thread, where the formats are registered before the first scan. Requests
 * whose format needs a free message thread move on to BackgroundScanner. Both routes end in
 * scanOneRequest, and sendLock keeps their replies apart. runScanWorkerIfRequested starts it all
 * and must return before the message loop can serve a request.
 */
#include "core/plugins/scanning/OrvelScanChildProcess.h"

#include "clap/CLAPPluginFormat.h"
#include "core/plugins/scanning/ScanProtocol.h"
#include "core/plugins/scanning/ScanWorkerLog.h"
#include "base/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace orvel
{

OrvelScanChildProcess::OrvelScanChildProcess (FormatRegistration registration, ReplySender sender)
    : registerFormats (std::move (registration)), replySender (std::move (sender))
{
    if (registerFormats == nullptr)
        registerFormats = [] (juce::AudioPluginFormatManager& formats)
        {
            formats.addDefaultFormats();
            formats.addFormat (new juce::CLAPPluginFormat());
        };
    if (replySender == nullptr)
        replySender = [this] (const juce::MemoryBlock& block) { return sendMessageToCoordinator (block); };
    onConnectionLost = [] { juce::JUCEApplicationBase::quit(); };
}

OrvelScanChildProcess::~OrvelScanChildProcess()
{
    // No queued update may run and no background scan may still use the format manager once the
    // members start to go.
    cancelPendingUpdate();
    backgroundScanner.stop();
    const juce::ScopedLock lock (pendingLock);
    pendingRequests.clear();
}

void OrvelScanChildProcess::handleMessageFromCoordinator (const juce::MemoryBlock& block)
{
    auto request = scanprotocol::readMessage (block);
    if (request == nullptr)
        return;

    // formatsReady is tested first because this call can come on the connection's thread while the
    // message thread is still registering formats. Once they are ready, a background request skips
    // the queue, so a long scan on the message thread does not delay it.
    if (formatsReady && needsBackgroundThread (*request))
    {
        backgroundScanner.add (std::move (request));
        return;
    }

    {
        const juce::ScopedLock lock (pendingLock);
        pendingRequests.push_back (std::move (request));
    }
    triggerAsyncUpdate();
}

void OrvelScanChildProcess::handleConnectionLost()
{
    // The flag is set before the trigger, so the update that follows is sure to see it.
    connectionLost = true;
    triggerAsyncUpdate();
}

void OrvelScanChildProcess::handleAsyncUpdate()
{
    // A lost connection takes precedence: requests still queued are left unscanned, since nobody
    // is there to receive the replies.
    if (connectionLost)
    {
        if (onConnectionLost != nullptr)
            onConnectionLost();
        return;
    }

    ensureScanFormatsRegistered();

    // Several triggers can merge into one update, so the loop empties the queue instead of taking
    // one request per call.
    for (;;)
    {
        std::unique_ptr<juce::XmlElement> request;
        {
            // The lock covers only the removal; holding it during a scan would block the thread
            // that delivers new requests.
            const juce::ScopedLock lock (pendingLock);
            if (pendingRequests.empty())
                return;
            request = std::move (pendingRequests.front());
            pendingRequests.pop_front();
        }

        if (needsBackgroundThread (*request))
            backgroundScanner.add (std::move (request));
        else
            scanOneRequest (*request);

        // Checked after each request, so a connection lost during a scan stops the rest. The new
        // update then takes the branch at the top.
        if (connectionLost)
        {
            triggerAsyncUpdate();
            return;
        }
    }
}

int OrvelScanChildProcess::readSlowInitDelayMs()
{
    const char* value = std::getenv ("ORVEL_SCAN_FAKE_SLOW_INIT");
    if (value == nullptr)
        return 0;
    // The text is read as 64 bits before clamping, so 5000000000 becomes 60000 instead of
    // wrapping. Text that is not a number gives 0.
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) 60000, juce::String (value).trim().getLargeIntValue());
}

void OrvelScanChildProcess::ensureScanFormatsRegistered()
{
    if (formatsReady)
        return;

    if (const int delay = readSlowInitDelayMs(); delay > 0)
        juce::Thread::sleep (delay);

    const auto start = juce::Time::getMillisecondCounter();
    registerFormats (formatManager);
    // Set only after registration is complete, because other threads take it as leave to search
    // the format manager.
    formatsReady = true;
    ORVEL_LOG_INFO ("[scan] formats ready in %dms", (int) (juce::Time::getMillisecondCounter() - start));
}

juce::AudioPluginFormat* OrvelScanChildProcess::findFormat (const juce::String& name)
{
    // The match is exact and case-sensitive, so the request must carry the name just as the format
    // reports it.
    for (auto* format : formatManager.getFormats())
        if (format->getName() == name)
            return format;
    return nullptr;
}

bool OrvelScanChildProcess::needsBackgroundThread (const juce::XmlElement& request)
{
    if (! request.hasTagName (scanprotocol::scanTag))
        return false;

    auto* format = findFormat (request.getStringAttribute ("type"));
    if (format == nullptr)
        return false;

    juce::PluginDescription description;
    // Only the file is known before a scan, so the format has to decide from this field alone.
    description.fileOrIdentifier = request.getStringAttribute ("file");
    return format->requiresUnblockedMessageThreadDuringCreation (description);
}

void OrvelScanChildProcess::markLv2Instruments (juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    for (auto* description : descriptions)
    {
        if (description->isInstrument)
            continue;

        if (description->category.containsIgnoreCase ("Instrument") || description->category.containsIgnoreCase ("Generator"))
        {
            description->isInstrument = true;
        }
        else if (description->numInputChannels == 0 && description->numOutputChannels > 0)
        {
            // No inputs and some outputs means the plug-in makes its own sound: 0 in and 2 out is
            // marked, 2 in and 2 out is left alone.
            description->isInstrument = true;
            description->category = "Instrument";
        }
    }
}

void OrvelScanChildProcess::scanOneRequest (const juce::XmlElement& request)
{
    if (! request.hasTagName (scanprotocol::scanTag))
        return;

    // The id goes back in the reply, so the coordinator can match it to its request.
    const int id = request.getIntAttribute ("id", 0);
    const auto type = request.getStringAttribute ("type");
    const auto file = request.getStringAttribute ("file");

    juce::OwnedArray<juce::PluginDescription> found;
    if (auto* format = findFormat (type))
    {
        // An exception costs only this file: the worker goes on and replies with whatever was
        // found before the throw. A crash is not caught here and ends the process.
        try
        {
            format->findAllTypesForFile (found, file);
        }
        catch (const std::exception& e)
        {
            ORVEL_LOG_ERROR ("[Orvel] Plugin scan worker caught exception while scanning %s: %s", file.toRawUTF8(), e.what());
        }
        catch (...)
        {
            ORVEL_LOG_ERROR ("[Orvel] Plugin scan worker caught unknown exception while scanning %s", file.toRawUTF8());
        }

        if (type.containsIgnoreCase ("LV2"))
            markLv2Instruments (found);
    }
    else
    {
        ORVEL_LOG_ERROR ("[Orvel] Plugin scan worker has no format registered named '%s' (id='%s')", type.toRawUTF8(),
                         file.toRawUTF8());
    }

    // Every SCAN gets here, even after an exception or with an unknown format, so the coordinator
    // receives an empty answer instead of waiting out its time limit.
    sendReply (*scanprotocol::makeFoundReply (id, found));
}

void OrvelScanChildProcess::sendReply (const juce::XmlElement& reply)
{
    // The message thread and the background thread both answer; one block at a time.
    const juce::ScopedLock lock (sendLock);
    replySender (scanprotocol::writeMessage (reply));
}

//==============================================================================
OrvelScanChildProcess::BackgroundScanner::BackgroundScanner (OrvelScanChildProcess& o)
    : juce::Thread ("Orvel AUv3 scan"), owner (o)
{
}

OrvelScanChildProcess::BackgroundScanner::~BackgroundScanner()
{
    stop();
}

void OrvelScanChildProcess::BackgroundScanner::stop()
{
    // The thread is stopped before the lock is taken, because run() needs that lock to reach its
    // exit test. stopThread waits up to 10 seconds for a scan in progress; requests not yet begun
    // are then dropped without a reply.
    stopThread (10000);
    const juce::ScopedLock l (lock);
    requests.clear();
}

void OrvelScanChildProcess::BackgroundScanner::add (std::unique_ptr<juce::XmlElement> request)
{
    {
        const juce::ScopedLock l (lock);
        requests.push_back (std::move (request));
    }
    // The thread starts with the first request, so a worker that never needs it never has it.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
    notify();
}

void OrvelScanChildProcess::BackgroundScanner::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::XmlElement> request;
        {
            const juce::ScopedLock l (lock);
            if (! requests.empty())
            {
                request = std::move (requests.front());
                requests.pop_front();
            }
        }

        if (request == nullptr)
        {
            // -1 waits without a limit until add() or stopThread() notifies. A notify that comes
            // between the empty check and this wait is remembered, so no request is left lying.
            wait (-1);
            continue;
        }

        owner.scanOneRequest (*request);
        // Counted after the reply has gone out, so a reader that has just received the reply may
        // still see the old number.
        ++owner.numScannedOnBackground;
    }
}

//==============================================================================
namespace
{
/** Keeps the worker object for the rest of the process and deletes it with the framework's
    other process-wide objects, before the message loop goes. */
struct ScanWorkerHolder : public juce::DeletedAtShutdown
{
    std::unique_ptr<OrvelScanChildProcess> worker = std::make_unique<OrvelScanChildProcess>();
};
} // namespace

bool runScanWorkerIfRequested (const juce::String& commandLine)
{
    // Tested before the worker marker, so the self-test wins if the command line has both.
    if (commandLine.contains ("--scan-worker-selftest"))
    {
        appendScanWorkerLog ("launch probe: this binary starts and runs");
        std::fputs ("the worker binary starts and runs\n", stdout);
        // _Exit runs no destructors and flushes no streams, so both the output and the log must be
        // flushed first.
        std::fflush (stdout);
        Logger::instance().flush();
        std::_Exit (0);
    }

    if (! commandLine.contains (scanprotocol::workerMarker))
        return false;

    appendScanWorkerLog ("starting, command line: " + commandLine);

    // The variable only has to exist; its value is not read.
    if (std::getenv ("ORVEL_SCAN_FAKE_NO_CONNECT") != nullptr)
    {
        appendScanWorkerLog ("ORVEL_SCAN_FAKE_NO_CONNECT set; exiting before the handshake");
        std::_Exit (1);
    }

    constexpr juce::uint32 connectLimitMs = 12000;
    // Not a leak: DeletedAtShutdown objects are deleted by the framework at shutdown, and the
    // worker has to outlive this function.
    auto* holder = new ScanWorkerHolder();
    auto& worker = *holder->worker;
    const auto start = juce::Time::getMillisecondCounter();
    // Connecting is retried every 20 ms. The limit is tested only after a failed attempt, so at
    // least one is made, and the unsigned subtraction stays right when the counter wraps.
    while (! worker.initialiseFromCommandLine (commandLine, scanprotocol::workerMarker, 0))
    {
        if (juce::Time::getMillisecondCounter() - start >= connectLimitMs)
        {
            ORVEL_LOG_ERROR ("[scan] worker could not connect to the coordinator pipe; exiting");
            appendScanWorkerLog ("could not connect to the coordinator pipe after " + juce::String ((int) connectLimitMs) + "ms; exiting");
            Logger::instance().flush();
            std::_Exit (1);
        }
        juce::Thread::sleep (20);
    }

    const auto took = (int) (juce::Time::getMillisecondCounter() - start);
    ORVEL_LOG_INFO ("[scan] worker connected after %dms", took);
    appendScanWorkerLog ("connected after " + juce::String (took) + "ms");
    // Goes out ahead of any FOUND reply, since scans wait for the message thread, which is still
    // busy here. The formats are not registered yet: ready means connected, not able to scan at
    // once.
    worker.sendMessageToCoordinator (scanprotocol::writeMessage (juce::XmlElement (scanprotocol::readyTag)));
    return true;
}

} // namespace orvel
