#pragma once

#include "core/plugins/scanning/OrvelPluginScanner.h"

#include <functional>
#include <memory>

namespace orvel
{

/** The one-file scan diagnostic ("--scan-file"): scans a plug-in file with every format that
    claims it, through worker processes, prints what was found, then the worker's log (or, when
    there is none, a launch probe), and reports the exit code: 0 when a type was found, 1 when
    none was, 2 when the file does not exist. A folder holding an LV2 bundle is scanned as the
    plug-ins it describes. Message thread; it never blocks it: each format is scanned on a
    background thread while the message loop runs. */
class ScanFileDiagnostic : private juce::Timer
{
public:
    static constexpr int exitFound = 0;
    static constexpr int exitNothingFound = 1;
    static constexpr int exitFileNotFound = 2;
    static constexpr int workerLogLinesPrinted = 40;

    struct Options
    {
        OrvelPluginScanner::Options scanner;
        /** Where the report goes; the standard output stream by default. */
        std::function<void (const juce::String&)> print;
    };

    /** The file after "--scan-file" on a command line (quoted tokens stay whole), relative to
        the working folder; empty when the flag is missing or comes last. */
    static juce::File fileFromCommandLine (const juce::String& commandLine);

    explicit ScanFileDiagnostic (Options = {});
    ~ScanFileDiagnostic() override;

    /** Starts and returns; onFinished receives the exit code on the message thread (at once
        when the file does not exist). The object must live until then. */
    void start (const juce::File& file, std::function<void (int exitCode)> onFinished);

    bool isRunning() const noexcept { return running; }

private:
    struct FormatJob;

    void timerCallback() override;
    void startNextFormat();
    void finishFormat();
    void finish();
    void print (const juce::String&);

    Options options;
    juce::File file;
    std::function<void (int)> finished;
    bool running = false;

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownList;
    std::vector<std::unique_ptr<FormatJob>> jobs;
    size_t currentJob = 0;
    int total = 0;

    JUCE_DECLARE_NON_COPYABLE (ScanFileDiagnostic)
};

} // namespace orvel
