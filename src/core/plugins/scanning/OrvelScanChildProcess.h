#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace orvel
{

/** The worker's end of the scan channel, in the child process: it answers every SCAN request
    with a FOUND reply. Requests are scanned on the message thread, or on the background thread
    "Orvel AUv3 scan" for formats that need the message thread free while they create a
    plug-in. The formats are registered on the message thread when the first request arrives. */
class OrvelScanChildProcess : public juce::ChildProcessWorker, private juce::AsyncUpdater
{
public:
    /** Adds the formats to scan with (by default the framework's default formats). */
    using FormatRegistration = std::function<void (juce::AudioPluginFormatManager&)>;
    /** Sends a reply block (by default to the coordinator). */
    using ReplySender = std::function<bool (const juce::MemoryBlock&)>;

    OrvelScanChildProcess (FormatRegistration = {}, ReplySender = {});
    ~OrvelScanChildProcess() override;

    /** Called on the message thread once the coordinator's side has gone (by default the
        application quits). */
    std::function<void()> onConnectionLost;

    void handleMessageFromCoordinator (const juce::MemoryBlock&) override;
    void handleConnectionLost() override;

    /** Registers the formats once, after the delay ORVEL_SCAN_FAKE_SLOW_INIT asks for. */
    void ensureScanFormatsRegistered();
    bool areFormatsReady() const noexcept { return formatsReady.load(); }

    /** Scans one request and sends its FOUND reply (anything but a SCAN is ignored). */
    void scanOneRequest (const juce::XmlElement& request);

    /** True for a SCAN whose format needs the message thread free while it creates a plug-in. */
    bool needsBackgroundThread (const juce::XmlElement& request);

    int getNumScannedOnBackgroundThread() const noexcept { return numScannedOnBackground.load(); }

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    /** The delay ORVEL_SCAN_FAKE_SLOW_INIT asks for, clamped to 0..60000 ms; 0 when unset. */
    static int readSlowInitDelayMs();

    /** Marks LV2 instruments: a category naming an instrument or generator, or no inputs with
        some outputs (then the category becomes "Instrument"). */
    static void markLv2Instruments (juce::OwnedArray<juce::PluginDescription>&);

    class BackgroundScanner : private juce::Thread
    {
    public:
        explicit BackgroundScanner (OrvelScanChildProcess&);
        ~BackgroundScanner() override;

        void add (std::unique_ptr<juce::XmlElement> request);
        void stop();

    private:
        void run() override;

        OrvelScanChildProcess& owner;
        juce::CriticalSection lock;
        std::deque<std::unique_ptr<juce::XmlElement>> requests;
    };

private:
    void handleAsyncUpdate() override;
    juce::AudioPluginFormat* findFormat (const juce::String& name);
    void sendReply (const juce::XmlElement&);

    juce::AudioPluginFormatManager formatManager;
    FormatRegistration registerFormats;
    ReplySender replySender;

    juce::CriticalSection pendingLock;
    std::deque<std::unique_ptr<juce::XmlElement>> pendingRequests;

    juce::CriticalSection sendLock;
    std::atomic<bool> connectionLost { false };
    std::atomic<bool> formatsReady { false };
    std::atomic<int> numScannedOnBackground { 0 };

    BackgroundScanner backgroundScanner { *this };

    JUCE_DECLARE_NON_COPYABLE (OrvelScanChildProcess)
};

/** The worker's start: with "--scan-worker-selftest" the launch probe's answer (the process
    ends here with code 0); with the marker "PluginScan" the process becomes a scan worker
    (true; the message loop then serves it, and failures end the process here); otherwise
    false. */
bool runScanWorkerIfRequested (const juce::String& commandLine);

} // namespace orvel
