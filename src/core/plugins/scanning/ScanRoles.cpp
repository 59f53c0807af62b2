#include "core/plugins/scanning/ScanRoles.h"

#include "core/plugins/scanning/OrvelScanChildProcess.h"
#include "core/plugins/scanning/ScanFileDiagnostic.h"
#include "core/plugins/scanning/ScanHelperWindow.h"
#include "core/services/Logger.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel
{

bool isScanRoleCommandLine (const juce::String& commandLine)
{
    for (const char* marker : { "PluginScan", "--scan-file", "--plugin-scan-helper", "--scan-worker-selftest" })
        if (commandLine.contains (marker))
            return true;
    return false;
}

juce::String commandLineFromArguments (int argc, const char* const* argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        args.add (arg.containsChar (' ') && ! arg.isQuotedString() ? arg.quoted ('"') : arg);
    }
    return args.joinIntoString (" ");
}

std::optional<int> runScanRoleProcess (int argc, const char* const* argv)
{
    const auto commandLine = commandLineFromArguments (argc, argv);
    if (! isScanRoleCommandLine (commandLine))
        return std::nullopt;

    const juce::ScopedJuceInitialiser_GUI framework;
    auto* messages = juce::MessageManager::getInstance();

    if (runScanWorkerIfRequested (commandLine))
    {
        messages->runDispatchLoop();
        return 0;
    }

    if (commandLine.contains ("--scan-file"))
    {
        int exitCode = ScanFileDiagnostic::exitNothingFound;
        ScanFileDiagnostic diagnostic;
        diagnostic.start (ScanFileDiagnostic::fileFromCommandLine (commandLine),
                          [&exitCode] (int code)
                          {
                              exitCode = code;
                              juce::JUCEApplicationBase::quit();
                          });
        if (diagnostic.isRunning())
            messages->runDispatchLoop();
        return exitCode;
    }

    if (commandLine.contains ("--plugin-scan-helper"))
    {
        installJuceLoggerBridge();
        ORVEL_LOG_INFO ("Initializing Orvel application");
        {
            OrvelLookAndFeel lookAndFeel;
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            {
                ScanHelperWindow window;
                ORVEL_LOG_INFO ("Plugin scan helper window created");
                messages->runDispatchLoop();
                ORVEL_LOG_INFO ("Shutting down Orvel");
            }
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
        ORVEL_LOG_INFO ("Shutdown complete");
        removeJuceLoggerBridge();
        Logger::instance().flush();
        return 0;
    }

    return std::nullopt;
}

} // namespace orvel
