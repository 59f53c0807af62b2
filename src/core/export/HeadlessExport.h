#pragma once

#include "core/export/ProjectAudioExport.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace orvel
{

class KnownPluginStore;
class OrvelProject;

namespace engine
{
class Engine;
}

/** The program's "--export" role, for scripts and tests:
    Orvel --export project.ovi out.wav [--bars N | --song] [--rate R] [--format F] [--allow-missing]
    loads the project into an engine of its own with no audio device and no window, exports it
    and ends with exit code 0; with 1 and a message on the standard error when the export cannot
    be made (also when a node could not be restored, unless --allow-missing is given), or with 2
    and the help text when the arguments cannot be used. The format follows the output's
    extension (.wav: 24-bit, .flac, .mp3) unless --format names one of wav16, wav24, wav32f, flac
    or mp3. A file that clips is written with a warning on the standard error. The role logs into
    files of its own ("orvel-export_..."), beside the window's. Message thread; the render runs in
    slices on the message loop. */
class HeadlessExport : private juce::Timer
{
public:
    struct Request
    {
        juce::File project;
        ProjectAudioExport::Options options;
        /** Export even when nodes could not be restored (they stay silent). */
        bool allowMissing = false;
        /** Set by parse when the arguments themselves cannot be used (exit code 2). */
        bool usageError = false;
    };

    /** The lines of the help text that describe this role. */
    static juce::String getUsage();

    HeadlessExport();
    ~HeadlessExport() override;

    /** True when the arguments ask for this role. */
    static bool isRequested (const juce::StringArray& arguments);

    /** Reads the arguments after "--export"; returns an empty text and fills the request, or the
        reason they cannot be used. */
    static juce::String parse (const juce::StringArray& arguments, Request& request);

    /** Starts; `onFinished` is called on the message thread with the exit code once the file is
        written or the export failed. `helpText` is printed after a usage error. */
    void start (const juce::StringArray& arguments, const juce::String& helpText, std::function<void (int)> onFinished);

private:
    void timerCallback() override;
    void finish (int exitCode, const juce::String& message);

    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<KnownPluginStore> knownPlugins;
    std::unique_ptr<OrvelProject> project;
    std::unique_ptr<ProjectAudioExport> exporter;
    Request pending;
    std::function<void (int)> onFinished;
    juce::File temporaryFolder;

    JUCE_DECLARE_NON_COPYABLE (HeadlessExport)
};

} // namespace orvel
