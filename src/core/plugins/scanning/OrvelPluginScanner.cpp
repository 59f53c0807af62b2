/*
 * Answers the known-plug-in list's scan requests by passing each file to a worker process through
 * a ScanCoordinator that is kept from one file to the next. findPluginTypesFor launches the worker
 * when needed, waits for the reply and, when none comes, works out from the worker's state who is
 * to blame. Its return value is the verdict: false makes the list blacklist the file, true with an
 * empty result does not. The scan-wide flags last until scanFinished resets them.
 */
#include "core/plugins/scanning/OrvelPluginScanner.h"

#include "core/plugins/scanning/ScanCoordinator.h"
#include "core/plugins/scanning/ScanLaunchProbe.h"
#include "core/plugins/scanning/ScanWorkerLog.h"
#include "base/Logger.h"
#include "engine/plugins/PluginManager.h"

namespace orvel
{

OrvelPluginScanner::OrvelPluginScanner() : OrvelPluginScanner (Options {}) {}

OrvelPluginScanner::OrvelPluginScanner (Options o) : options (std::move (o))
{
    if (options.workerExecutable == juce::File())
        options.workerExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

OrvelPluginScanner::~OrvelPluginScanner() = default;

OrvelPluginScanner& OrvelPluginScanner::installOn (engine::PluginManager& plugins, Options o)
{
    auto scanner = std::make_unique<OrvelPluginScanner> (std::move (o));
    auto& installed = *scanner;
    // The callback holds a plain reference to a scanner the list owns, so it must not be called
    // once the list has dropped that scanner.
    plugins.stopScanCallback = [&installed] { installed.requestCancel(); };
    plugins.knownPluginList.setCustomScanner (std::move (scanner));
    return installed;
}

void OrvelPluginScanner::logLaunchProbeOnce()
{
    // exchange returns the old value, so one caller per pass runs the probe.
    if (! launchProbeLogged.exchange (true))
        logLaunchProbe (runScanWorkerLaunchProbe (options.workerExecutable));
}

bool OrvelPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                             juce::OwnedArray<juce::PluginDescription>& result,
                                             const juce::String& fileOrIdentifier)
{
    const auto* file = fileOrIdentifier.toRawUTF8();

    if (workerUnavailable)
    {
        if (! unavailableNoticeGiven.exchange (true))
            ORVEL_LOG_WARN ("[scan] worker unavailable for the rest of this scan; remaining files reported as empty, none blacklisted");
        return true;
    }

    // A worker that died after its last reply is replaced here, so the next file is not blamed for
    // it.
    if (coordinator != nullptr && (coordinator->isConnectionLost() || coordinator->hasWorkerExited()))
        coordinator.reset();
    if (coordinator == nullptr)
        coordinator = std::make_unique<ScanCoordinator>();

    if (! coordinator->ensureWorkerLaunched (options.workerExecutable))
    {
        coordinator.reset();
        ORVEL_LOG_ERROR ("[scan] cannot launch scan worker; '%s' reported as empty", file);
        logScanWorkerLogTail (workerLogTailLines);
        logLaunchProbeOnce();
        return true;
    }

    // A fresh, randomly seeded generator for each request.
    const int requestId = juce::Random().nextInt();
    const auto stopAsked = [this] { return cancelRequested.load() || shouldExit(); };

    // A stop request is tested before and after sending as well as during the wait. A stop, a
    // failed send and a timeout all fall through to the teardown below.
    if (! stopAsked() && coordinator->sendScanRequest (requestId, format.getName(), fileOrIdentifier) && ! stopAsked()
        && coordinator->waitForReply (requestId, result, cancelRequested, options.replyLimitMs,
                                      [this] { return shouldExit(); }))
        return true;

    ORVEL_LOG_WARN ("[scan] no reply within timeout for '%s' (%s)", file, format.getName().toRawUTF8());

    // These must be read before the worker is terminated, because the coordinator that knows them
    // is then destroyed.
    const bool lost = coordinator->hasWorkerExited() || coordinator->isConnectionLost();
    const bool wasReady = coordinator->isReady();
    const auto sinceLaunch = (int) (juce::Time::getMillisecondCounter() - coordinator->getLaunchTime());
    coordinator->terminateWorker();
    coordinator.reset();

    // A worker that had reported ready and then vanished died while it had this file, so the file
    // takes the blame.
    if (lost && wasReady)
    {
        ORVEL_LOG_WARN ("[scan] worker crashed on '%s' (%dms after launch); blacklisting", file, sinceLaunch);
        return false;
    }

    if (lost)
    {
        workerUnavailable = true;
        ORVEL_LOG_ERROR ("[scan] worker never became ready (connection lost %dms after launch; environmental, not a plugin fault); '%s' left un-blacklisted",
                         sinceLaunch, file);
        logScanWorkerLogTail (workerLogTailLines);
        logLaunchProbeOnce();
        return true;
    }

    // The worker was still alive, so it hung or the scan was stopped. It has been killed, and the
    // next file gets a new one.
    ORVEL_LOG_WARN ("[scan] '%s' did not complete (no crash); left un-blacklisted for retry", file);
    return true;
}

void OrvelPluginScanner::scanFinished()
{
    cancelRequested = false;
    workerUnavailable = false;
    unavailableNoticeGiven = false;
    launchProbeLogged = false;
    // The worker and flags are reset before the callback, so a pass begun from it starts afresh.
    coordinator.reset();
    if (onScanFinished != nullptr)
        onScanFinished();
}

} // namespace orvel
