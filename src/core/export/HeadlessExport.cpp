#include "core/export/HeadlessExport.h"

#include "audio/OwnPluginTypes.h"
#include "core/host/KnownPluginStore.h"
#include "core/host/OrvelPropertyStorage.h"
#include "core/project/OrvelProject.h"
#include "core/services/Logger.h"
#include "core/services/UserTempRoot.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/UIBehaviour.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/PluginManager.h"

#include <csignal>
#include <iostream>

namespace orvel
{

namespace
{
constexpr const char* roleFlag = "--export";
constexpr int sliceMs = 50;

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

juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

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

juce::String HeadlessExport::parse (const juce::StringArray& arguments, Request& request)
{
    const int flag = arguments.indexOf (roleFlag);
    juce::StringArray plain;
    auto& options = request.options;
    options.range = ProjectAudioExport::Range::loop;
    bool formatGiven = false;

    for (int i = flag + 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--bars" || argument == "--rate" || argument == "--format")
        {
            if (i + 1 >= arguments.size())
                return argument + " needs a value.";
            const auto value = arguments[++i].trim();
            if (argument == "--bars")
            {
                if (! value.containsOnly ("0123456789") || value.length() > 9)
                    return "--bars needs a whole number of bars, not '" + value + "'.";
                options.range = ProjectAudioExport::Range::bars;
                options.bars = value.getIntValue();
            }
            else if (argument == "--rate")
            {
                if (! value.containsOnly ("0123456789.") || value.isEmpty() || value.length() > 9)
                    return "--rate needs a sample rate in Hz or kHz (44100, 48000, 96000), not '" + value + "'.";
                const double number = value.getDoubleValue();
                options.sampleRate = number < 1000.0 ? number * 1000.0 : number;
            }
            else
            {
                if (! formatFromName (value, options.format))
                    return "--format is one of wav16, wav24, wav32f, flac or mp3, not '" + value + "'.";
                formatGiven = true;
            }
        }
        else if (argument.startsWith ("--"))
            return "Unknown option '" + argument + "'.";
        else
            plain.add (argument);
    }

    if (plain.size() != 2)
        return "Usage: Orvel --export project.ovi out.wav [--bars N] [--rate R] [--format wav16|wav24|wav32f|flac|mp3]";

    request.project = fileFromArgument (plain[0]);
    options.destination = fileFromArgument (plain[1]);
    if (! request.project.existsAsFile())
        return "The project '" + request.project.getFullPathName() + "' does not exist.";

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
    return {};
}

void HeadlessExport::start (const juce::StringArray& arguments, std::function<void (int)> whenFinished)
{
    onFinished = std::move (whenFinished);

    // A file size limit then fails the write (reported) instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);

    Request request;
    if (auto reason = parse (arguments, request); reason.isNotEmpty())
    {
        finish (1, reason);
        return;
    }

    engine = std::make_unique<engine::Engine> (std::make_unique<OrvelPropertyStorage>(), nullptr,
                                               std::make_unique<DevicelessBehaviour>());
    registerOwnPluginTypes (engine->getPluginManager());
    // The project's hosted plug-ins load from the user's list of scanned plug-ins.
    knownPlugins = std::make_unique<KnownPluginStore> (
        engine->getPluginManager().knownPluginList,
        engine->getPropertyStorage().getAppPrefsFolder().getChildFile (KnownPluginStore::fileName));
    const auto root = UserTempRoot::get();
    if (root != juce::File())
    {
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

    // The options are kept until the project's instruments have loaded (timerCallback).
    pending = request.options;
    startTimer (sliceMs);
}

void HeadlessExport::timerCallback()
{
    if (exporter == nullptr)
    {
        if (project->isPollTimerRunning())
            return;   // hosted plug-ins are still loading

        exporter = std::make_unique<ProjectAudioExport> (*project, pending);
    }

    if (exporter->renderSlice (sliceMs))
        return;

    stopTimer();
    if (exporter->getState() == ProjectAudioExport::State::finished)
        finish (0, ProjectAudioExport::describe (exporter->getSummary()));
    else
        finish (1, exporter->getError());
}

void HeadlessExport::finish (int exitCode, const juce::String& message)
{
    if (exitCode == 0)
        std::cout << message << std::endl;
    else
        std::cerr << "Export failed: " << message << std::endl;

    if (onFinished)
    {
        // Called later, so the caller may delete this object from the callback.
        juce::MessageManager::callAsync ([callback = onFinished, exitCode] { callback (exitCode); });
    }
}

} // namespace orvel
