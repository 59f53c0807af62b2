/*
 * Renders a project into an audio file from the command line, with no window or audio device.
 * start parses the arguments, builds the engine, loads the project and starts a timer;
 * timerCallback waits until plug-ins and song are ready, then renders one slice per tick. Failures
 * and success alike end in finish, which prints the outcome and posts the exit code to the caller.
 * The work after start depends on a running message loop, and the object has to stay alive until
 * the outcome is reported.
 */
#include "core/export/HeadlessExport.h"

#include "audio/OwnPluginTypes.h"
#include "core/export/SongExportRange.h"
#include "core/host/KnownPluginStore.h"
#include "core/host/OrvelPropertyStorage.h"
#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "core/services/Logger.h"
#include "core/services/UserTempRoot.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/UIBehaviour.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <csignal>
#include <iostream>

namespace orvel
{

namespace
{
constexpr const char* roleFlag = "--export";
// Used twice: as the timer's interval and as the slice length given to renderSlice.
constexpr int sliceMs = 50;
constexpr int usageExitCode = 2;

/** No system audio: the render needs no device, and a script must not take the user's one. */
class DevicelessBehaviour : public engine::EngineBehaviour
{
public:
    bool addSystemAudioIODeviceTypes() override { return false; }
    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new engine::NullAudioIODeviceType());
    }
};

// juce::File expects an absolute path, so a relative one is resolved against the working
// directory: out.wav given in /work becomes /work/out.wav.
juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// Ignores case, and leaves format as it was when the name is not in the table.
bool formatFromName (const juce::String& name, ProjectAudioExport::Format& format)
{
    using F = ProjectAudioExport::Format;
    static const std::pair<const char*, F> names[] = { { "wav16", F::wav16 }, { "wav24", F::wav24 }, { "wav32f", F::wav32f },
                                                       { "flac", F::flac },   { "mp3", F::mp3 } };
    for (const auto& [text, value] : names)
        if (name.equalsIgnoreCase (text))
        {
            format = value;
            return true;
        }
    return false;
}
} // namespace

HeadlessExport::HeadlessExport() = default;

// Taken down in reverse order of use: the exporter works on the project, and the project and the
// plug-in store were built on the engine. The temporary folder goes last, once the engine it was
// handed to is gone. Without a temporary root the folder is still the empty File and nothing is
// deleted.
HeadlessExport::~HeadlessExport()
{
    stopTimer();
    exporter.reset();
    project.reset();
    knownPlugins.reset();
    engine.reset();
    if (temporaryFolder != juce::File())
        temporaryFolder.deleteRecursively();
}

bool HeadlessExport::isRequested (const juce::StringArray& arguments)
{
    return arguments.contains (roleFlag);
}

juce::String HeadlessExport::getUsage()
{
    return "  Orvel --export project.ovi out.wav [options]\n"
           "      Renders the project into an audio file without a window and exits: 0 when the file\n"
           "      is written, 1 when the export cannot be made, 2 when the arguments cannot be used.\n"
           "      Without --bars or --song the loop of the project's longest source is rendered.\n"
           "        --bars N          the first N bars (1 to 1000)\n"
           "        --song            the project's song, from its start to its end\n"
           "        --rate R          the sample rate: 44100, 48000 or 96000 (also 44.1, 48, 96);\n"
           "                          48000 without one\n"
           "        --format F        wav16, wav24, wav32f, flac or mp3; without it the output's\n"
           "                          extension decides (.wav is 24-bit)\n"
           "        --allow-missing   export even when nodes could not be restored (a plug-in that\n"
           "                          is not found, missing sample audio); they stay silent\n";
}

// Returns an empty text on success, else the reason. request.usageError then tells the two kinds
// of failure apart: true when the arguments cannot be used (exit code 2), false when the project
// file does not exist (exit code 1). Arguments up to and including the flag are skipped, so
// options and file names must follow it. When an option is repeated, the later value wins.
juce::String HeadlessExport::parse (const juce::StringArray& arguments, Request& request)
{
    const int flag = arguments.indexOf (roleFlag);
    juce::StringArray plain;
    auto& options = request.options;
    options.range = ProjectAudioExport::Range::loop;
    request.usageError = true;   // until the arguments read well
    bool formatGiven = false, barsGiven = false, songGiven = false;

    for (int i = flag + 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--bars" || argument == "--rate" || argument == "--format")
        {
            if (i + 1 >= arguments.size())
                return argument + " needs a value.";
            // The index moves past the value, so it is not read again as an option or a file name.
            // Whatever follows is taken as the value: in "--bars --song" the text "--song" fails
            // the digit test.
            const auto value = arguments[++i].trim();
            if (argument == "--bars")
            {
                // At most nine digits keep getIntValue inside an int. Only the form is tested at
                // this point, not the 1 to 1000 range.
                if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 9)
                    return "--bars needs a whole number of bars, not '" + value + "'.";
                options.range = ProjectAudioExport::Range::bars;
                options.bars = value.getIntValue();
                barsGiven = true;
            }
            else if (argument == "--rate")
            {
                if (! value.containsOnly ("0123456789.") || value.isEmpty() || value.length() > 9)
                    return "--rate needs a sample rate in Hz or kHz (44100, 48000, 96000), not '" + value + "'.";
                const double number = value.getDoubleValue();
                // A number below 1000 is read as kHz: 44.1 becomes 44100 and 48 becomes 48000,
                // while 96000 stays as it is.
                options.sampleRate = number < 1000.0 ? number * 1000.0 : number;
            }
            else
            {
                if (! formatFromName (value, options.format))
                    return "--format is one of wav16, wav24, wav32f, flac or mp3, not '" + value + "'.";
                formatGiven = true;
            }
        }
        else if (argument == "--song")
        {
            options.range = ProjectAudioExport::Range::song;
            songGiven = true;
        }
        else if (argument == "--allow-missing")
            request.allowMissing = true;
        else if (argument.startsWith ("--"))
            return "Unknown option '" + argument + "'.";
        else
            plain.add (argument);
    }

    // Checked after the loop, so the answer does not depend on which option came first.
    if (barsGiven && songGiven)
        return "Choose --bars or --song, not both.";
    if (plain.size() != 2)
        return "Usage: Orvel --export project.ovi out.wav [--bars N | --song] [--rate R] [--format wav16|wav24|wav32f|flac|mp3] "
               "[--allow-missing]";

    request.project = fileFromArgument (plain[0]);
    options.destination = fileFromArgument (plain[1]);

    // An explicit --format wins, and the extension is then not looked at here. Otherwise the
    // extension decides regardless of case, so OUT.WAV is written as wav24.
    if (! formatGiven)
    {
        const auto extension = options.destination.getFileExtension().toLowerCase();
        if (extension == ".flac")
            options.format = ProjectAudioExport::Format::flac;
        else if (extension == ".mp3")
            options.format = ProjectAudioExport::Format::mp3;
        else if (extension == ".wav")
            options.format = ProjectAudioExport::Format::wav24;
        else
            return "The output's extension names no format (.wav, .flac or .mp3); add --format.";
    }

    // From here on the arguments are usable, so a missing project counts as a failed export and is
    // reported without the help text.
    request.usageError = false;
    if (! request.project.existsAsFile())
        return "The project '" + request.project.getFullPathName() + "' does not exist.";
    return {};
}

// Returns before anything is rendered, since the timer does the rest. Both early returns go
// through finish first, so whenFinished gets an exit code for them too.
void HeadlessExport::start (const juce::StringArray& arguments, const juce::String& helpText,
                            std::function<void (int)> whenFinished)
{
    onFinished = std::move (whenFinished);

    // A file size limit then fails the write (reported) instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);

    Request request;
    if (auto reason = parse (arguments, request); reason.isNotEmpty())
    {
        if (request.usageError)
        {
            // The reason is printed here together with the help; finish then gets an empty
            // message, so it is not printed again as a failed export.
            std::cerr << reason << "\n\n" << helpText << std::flush;
            finish (usageExitCode, {});
        }
        else
            finish (1, reason);
        return;
    }

    engine = std::make_unique<engine::Engine> (std::make_unique<OrvelPropertyStorage>(), nullptr,
                                               std::make_unique<DevicelessBehaviour>());
    // The own plug-in types and the scanned list are both in place before the project is loaded
    // further down.
    registerOwnPluginTypes (engine->getPluginManager());
    // The project's hosted plug-ins load from the user's list of scanned plug-ins.
    knownPlugins = std::make_unique<KnownPluginStore> (
        engine->getPluginManager().knownPluginList,
        engine->getPropertyStorage().getAppPrefsFolder().getChildFile (KnownPluginStore::fileName));
    const auto root = UserTempRoot::get();
    if (root != juce::File())
    {
        // An unused name is picked, so a folder left by another export is neither shared nor
        // deleted by the destructor.
        temporaryFolder = root.getNonexistentChildFile ("orvel_export", {}, false);
        engine->getTemporaryFileManager().setTempDirectory (temporaryFolder);
    }

    project = std::make_unique<OrvelProject> (*engine);
    juce::String error;
    if (! project->loadFromFile (request.project, &error))
    {
        finish (1, error.isNotEmpty() ? error : "The project could not be opened.");
        return;
    }
    project->reconnectNodesAfterLoad();
    if (request.options.range == ProjectAudioExport::Range::song)
    {
        // This copy of the project is never saved: a song saved in Live mode plays for the render.
        auto& controller = project->getSongController();
        auto& document = controller.getDocument();
        // A song with neither sections nor clips has nothing to play, so its mode is left alone.
        if (! controller.isSongPlaybackEnabled() && ! (document.sections.empty() && document.clips.empty()))
            controller.setSongPlaybackEnabled (true);
        SongExportRange::prepare (*project);
    }

    // The request is kept until the project's instruments have loaded and its song is prepared
    // (timerCallback).
    pending = request;
    startTimer (sliceMs);
}

// Works in two phases told apart by exporter. While it is null, each tick checks whether the
// project is ready, and an early return leaves the timer running for another try. Once it exists,
// each tick renders a slice until the exporter has no more to do.
void HeadlessExport::timerCallback()
{
    if (exporter == nullptr)
    {
        if (project->isPollTimerRunning())
            return;   // hosted plug-ins are still loading
        // A loop or bars render also waits here when song playback is on, not just a --song
        // render.
        if ((pending.options.range == ProjectAudioExport::Range::song || project->getSongController().isSongPlaybackEnabled())
            && SongExportRange::isPreparing (*project))
            return;   // the song's clips or its automation are being prepared

        // Asked after loading has ended, on the tick that either gives up or goes on to make the
        // exporter, so the warning below is printed once.
        if (const auto unrestored = findUnrestoredNodes (*project); ! unrestored.empty())
        {
            const auto names = describeUnrestoredNodes (unrestored);
            if (! pending.allowMissing)
            {
                // finish does not stop the timer; without this the next tick would report the same
                // failure again.
                stopTimer();
                finish (1, juce::String (unrestored.size() == 1 ? "A node" : juce::String ((int) unrestored.size()) + " nodes")
                               + " could not be restored and would be silent: " + names
                               + ". Scan for the plug-ins or bring back the samples, or add --allow-missing to export without them.");
                return;
            }
            std::cerr << "Warning: exported without what could not be restored (silent): " << names << std::endl;
        }

        exporter = std::make_unique<ProjectAudioExport> (*project, pending.options);
    }

    // True means there is more to render, so the timer keeps running.
    if (exporter->renderSlice (sliceMs))
        return;

    stopTimer();
    if (exporter->getState() == ProjectAudioExport::State::finished)
    {
        const auto& summary = exporter->getSummary();
        // Warnings go to the error stream, which leaves standard output to the summary line.
        // Clipping does not change the exit code.
        if (const auto clipping = ProjectAudioExport::describeClipping (summary); clipping.isNotEmpty())
            std::cerr << "Warning: " << clipping << std::endl;
        finish (0, ProjectAudioExport::describe (summary));
    }
    else
        finish (1, exporter->getError());
}

// Prints success to standard output and failure to the error stream; a failure with an empty
// message prints nothing. It frees nothing, so the engine and the project stay until the
// destructor.
void HeadlessExport::finish (int exitCode, const juce::String& message)
{
    if (exitCode == 0)
        std::cout << message << std::endl;
    else if (message.isNotEmpty())
        std::cerr << "Export failed: " << message << std::endl;

    // The lambda copies the callback and the exit code instead of capturing this, so it stays
    // valid even if the object is gone when it runs.
    if (onFinished)
    {
        // Called later, so the caller may delete this object from the callback.
        juce::MessageManager::callAsync ([callback = onFinished, exitCode] { callback (exitCode); });
    }
}

} // namespace orvel
