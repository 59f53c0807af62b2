// A process that saves one project over and over, as the program saves it and writes its
// recovery copy, so a test can kill it at any point of a save.

#include "audio/OwnPluginTypes.h"
#include "base/DurableFile.h"
#include "engine/UIBehaviour.h"
#include "helpers/RoutingScenario.h"

#include <cstdio>

/** save-loop PROJECT RECOVERY SETTINGS: opens the project, then saves it and writes its recovery
    copy in turn, the tempo switching between 120 and 121 BPM on each round, until killed. After
    the first round it prints "saving <milliseconds one round took>". */
int runSaveLoop (int argc, char** argv)
{
    if (argc != 5)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File projectFile (juce::String::fromUTF8 (argv[2]));
    const juce::File recoveryFile (juce::String::fromUTF8 (argv[3]));
    const juce::File settings (juce::String::fromUTF8 (argv[4]));

    // The routing scenario's engine parts: settings in a folder, no audio devices.
    using Scenario = orvel::test::RoutingScenario;
    orvel::engine::Engine engine (std::make_unique<Scenario::FolderStorage> (settings), nullptr,
                                  std::make_unique<Scenario::NoDevices>());
    orvel::registerOwnPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<orvel::OrvelProject> (engine);

    juce::String error;
    if (! project->loadFromFile (projectFile, &error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 3;
    }
    project->reconnectNodesAfterLoad();

    for (int round = 0;; ++round)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        project->setTempo (round % 2 == 0 ? 121.0 : 120.0);
        if (! project->saveToFile (projectFile))
            return 4;
        orvel::removeStaleTemporaryFiles (recoveryFile);
        if (! orvel::writeXmlDurably (recoveryFile, project->saveToFileTree()))
            return 5;

        if (round == 0)
        {
            std::printf ("saving %d\n", (int) (juce::Time::getMillisecondCounterHiRes() - started));
            std::fflush (stdout);
        }
    }
}
