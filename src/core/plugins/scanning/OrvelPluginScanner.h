#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvel
{
namespace engine
{
class PluginManager;
}

class ScanCoordinator;

/** How an out-of-process scanner starts its workers. */
struct PluginScannerOptions
{
    /** The program to start as the worker; empty means the running executable. */
    juce::File workerExecutable;
    /** How long one file may take in the worker. */
    int replyLimitMs = 30000;
};

/** The known-plug-in list's scanner: every file goes to a worker process (a copy of the
    program started with the marker "PluginScan"), never into this process. A worker that
    crashes costs the file it was scanning, which is then blacklisted; one that hangs is killed
    after the time limit and the file is reported empty; a worker that cannot start makes the
    rest of the scan empty without blacklisting anything. One worker serves a whole scan pass
    unless it fails. */
class OrvelPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    using Options = PluginScannerOptions;

    static constexpr int workerLogTailLines = 12;

    OrvelPluginScanner();
    explicit OrvelPluginScanner (Options);
    ~OrvelPluginScanner() override;

    /** Installs a scanner as the custom scanner of a plug-in manager's known-plug-in list (which
        owns it), with a stop-scan callback that raises its cancel flag; returns the scanner. */
    static OrvelPluginScanner& installOn (engine::PluginManager&, Options = {});

    bool findPluginTypesFor (juce::AudioPluginFormat&, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** Ends the pass: clears the scan-wide flags, ends the worker and tells onScanFinished. */
    void scanFinished() override;

    /** After a pass has ended, on the thread that ended it (the list holds what it found). */
    std::function<void()> onScanFinished;

    void requestCancel() noexcept { cancelRequested = true; }

    const juce::File& getWorkerExecutable() const noexcept { return options.workerExecutable; }

private:
    void logLaunchProbeOnce();

    Options options;
    std::unique_ptr<ScanCoordinator> coordinator;
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> workerUnavailable { false };
    std::atomic<bool> unavailableNoticeGiven { false };
    std::atomic<bool> launchProbeLogged { false };

    JUCE_DECLARE_NON_COPYABLE (OrvelPluginScanner)
};

} // namespace orvel
