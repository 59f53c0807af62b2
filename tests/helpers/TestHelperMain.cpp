// A child program for tests that need a separate process: a fresh logger with its own
// environment, a writer or a project save that can be killed at any moment, a process with a
// file-size limit, or one that crashes with the crash handler installed.

#include "base/DurableFile.h"
#include "base/Logger.h"
#include "helpers/RoutingScenario.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

int runLinkPair();
int runTransportLink();
int runLinkProjects();
int runCrashHelper (int argc, char** argv);
int runMtsMasterExit();
int runSaveLoop (int argc, char** argv);
int runControlStreams (const char* jobPath, const char* outPath);

namespace
{
juce::MemoryBlock contentFor (char fill, size_t size)
{
    juce::MemoryBlock block (size);
    std::memset (block.getData(), fill, size);
    return block;
}

int usage()
{
    std::fprintf (stderr, "usage: orvel_test_helper log-lines N | juce-log TEXT | durable-loop FILE SIZE | durable-limited FILE SIZE LIMIT | link-pair | transport-link | link-projects | route-log FOLDER | crash segv|abort|bus|two-threads [PROJECT] | crash scan | theme-defaults | mts-master-exit | save-loop PROJECT RECOVERY SETTINGS | control-streams JOB OUT\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    const std::string command = argv[1];

    if (command == "mts-master-exit" && argc == 2)
        return runMtsMasterExit();

    if (command == "control-streams" && argc == 4)
        return runControlStreams (argv[2], argv[3]);

    if (command == "log-lines" && argc == 3)
    {
        // Logs through the process-wide logger, so ORVEL_LOG_DIR decides the folder.
        const int count = std::atoi (argv[2]);
        for (int i = 0; i < count; ++i)
            ORVEL_LOG_INFO ("helper line %d", i);
        ORVEL_LOG_WARN ("helper warning");
        orvel::Logger::instance().flush();
        std::printf ("%s\n", orvel::Logger::instance().getLogFile().getFullPathName().toRawUTF8());
        return 0;
    }

    if (command == "juce-log" && argc == 3)
    {
        // Framework log output through the bridge.
        orvel::installJuceLoggerBridge();
        juce::Logger::writeToLog (juce::String::fromUTF8 (argv[2]));
        orvel::removeJuceLoggerBridge();
        juce::Logger::writeToLog ("after the bridge was removed");
        orvel::Logger::instance().flush();
        std::printf ("%s\n", orvel::Logger::instance().getLogFile().getFullPathName().toRawUTF8());
        return 0;
    }

    if (command == "durable-loop" && argc == 4)
    {
        // Rewrites the file forever, alternating two contents, until it is killed.
        const juce::File target (juce::String::fromUTF8 (argv[2]));
        const auto size = (size_t) std::atoll (argv[3]);
        const auto a = contentFor ('a', size);
        const auto b = contentFor ('b', size + 1);
        for (long i = 0;; ++i)
        {
            const auto& block = (i % 2 == 0) ? b : a;
            if (! orvel::writeFileDurably (target, block.getData(), block.getSize()))
                return 1;
        }
    }

    if (command == "durable-limited" && argc == 5)
    {
        // Writes under a file-size limit, as a full disk would refuse the data.
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = (rlim_t) std::atoll (argv[4]);
        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            return 3;

        const juce::File target (juce::String::fromUTF8 (argv[2]));
        const auto block = contentFor ('n', (size_t) std::atoll (argv[3]));
        return orvel::writeFileDurably (target, block.getData(), block.getSize()) ? 0 : 1;
    }

    if (command == "save-loop")
        return runSaveLoop (argc, argv);

    if (command == "crash" && argc >= 3)
        return runCrashHelper (argc, argv);

    if (command == "theme-defaults" && argc == 2)
    {
        // What colour readers see before anything has chosen a theme.
        const auto& dark = orvel::ThemePalette::getPalette (0);
        bool sameAsDark = true;
        for (int slot = 0; slot < orvel::ThemePalette::paletteSize; ++slot)
            sameAsDark = sameAsDark && orvel::ThemePalette::currentPalette()[(size_t) slot] == dark[(size_t) slot];
        std::printf ("index %d background %s text %s dark %d\n", orvel::ThemePalette::getThemeIndex(),
                     orvel::ThemePalette::getBackgroundColour().toDisplayString (true).toRawUTF8(),
                     orvel::ThemePalette::getTextColour().toDisplayString (true).toRawUTF8(), sameAsDark ? 1 : 0);
        return 0;
    }

    if (command == "link-pair" && argc == 2)
        return runLinkPair();

    if (command == "link-projects" && argc == 2)
        return runLinkProjects();

    if (command == "transport-link" && argc == 2)
        return runTransportLink();

    if (command == "route-log" && argc == 3)
    {
        // Prints whether the slow walk is forced, then the deliveries of the routing scenario.
        const juce::ScopedJuceInitialiser_GUI juceInit;
        const juce::StringArray lines = [&]
        {
            orvel::test::RoutingScenario scenario (juce::File (juce::String::fromUTF8 (argv[2])));
            return scenario.run ([&scenario] (orvel::CompositionNode* source, const orvel::NoteEvent& e, int port)
                                 { scenario.project->routeNoteEvent (source, e, port, 0); });
        }();
        std::printf ("slow=%d\n%s\n", orvel::NoteRouter::isSlowRoutingForced() ? 1 : 0,
                     lines.joinIntoString ("\n").toRawUTF8());
        return 0;
    }

    return usage();
}
