/*
 * Drives the application from start to shutdown and owns its windows and services. Initialisation
 * sorts the command line into roles: scan worker, help, export and file scan each return early,
 * and what remains becomes a start with a window. That last path sets a flag which tells shutdown
 * how much there is to undo. Project files arrive either from this process's own command line or
 * from a later start that hands its line over, and both end in the main component's
 * openProjectFile.
 */
#include "Main/OrvelApplication.h"

#include "Main/CommandLineHelp.h"
#include "Main/SingleInstance.h"
#include "Main/X11EventPump.h"
#include "core/export/HeadlessExport.h"
#include "core/host/OldEntries.h"
#include "core/plugins/scanning/OrvelScanChildProcess.h"
#include "core/plugins/scanning/ScanFileDiagnostic.h"
#include "ui/dialogs/ScanHelperWindow.h"
#include "core/plugins/scanning/ScanRoles.h"
#include "base/FactoryResources.h"
#include "base/AppFolders.h"
#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/session/LaunchFile.h"
#include "ui/main/MainComponent.h"

#include <iostream>

//==============================================================================
OrvelApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons, false)
{
    // The native window is made once, after the title bar choice: made earlier, it would be
    // destroyed and made again, and a window briefly exists that never shows.
    setUsingNativeTitleBar (true);
    // Resize callbacks can arrive before this line, so resized() checks for a null component.
    mainComponent = std::make_unique<orvel::MainComponent>();
    // The content slot gives the component the window's size, so its own is read first.
    const int width = juce::jmax (mainComponent->getWidth(), 1400);
    // The component's own size counts only when it exceeds 1400 by 900: a component of 1600 by 800
    // gives a window of 1600 by 900.
    const int height = juce::jmax (mainComponent->getHeight(), 900);
    // Ownership stays with the unique_ptr; the window only refers to the component, so the
    // destructor has to detach it before deleting it.
    setContentNonOwned (mainComponent.get(), false);
    addKeyListener (mainComponent.get());
    setResizable (true, true);
    centreWithSize (width, height);
    addToDesktop();
    setVisible (true);
}

OrvelApplication::MainWindow::~MainWindow()
{
    // The window keeps a plain pointer to its key listener, so that has to go while the component
    // still exists.
    if (mainComponent != nullptr)
        removeKeyListener (mainComponent.get());
    clearContentComponent();
    mainComponent.reset();
}

void OrvelApplication::MainWindow::resized()
{
    // The base class lays out the content at the full window size first; the scaled bounds below
    // then replace that, so the order matters.
    juce::DocumentWindow::resized();
    if (mainComponent == nullptr || getContentComponent() != mainComponent.get())
        return;

    // The component is laid out in its own unscaled units. With a native title bar, a 1400 by 900
    // window at scale 1.25 gives it 1120 by 720.
    const auto scale = mainComponent->getUiScale();
    const int usableHeight = getHeight() - (isUsingNativeTitleBar() ? 0 : getTitleBarHeight());
    mainComponent->setBounds (0, 0, juce::roundToInt (static_cast<float> (getWidth()) / scale),
                              juce::roundToInt (static_cast<float> (usableHeight) / scale));
}

void OrvelApplication::MainWindow::closeButtonPressed()
{
    // Closing takes the same route as any other quit request, so the save prompt is not bypassed
    // and the window is not deleted here.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
OrvelApplication::OrvelApplication() = default;
OrvelApplication::~OrvelApplication() = default;

const juce::String OrvelApplication::getApplicationName()
{
    return orvel::applicationName;
}

const juce::String OrvelApplication::getApplicationVersion()
{
    return orvel::applicationVersion;
}

bool OrvelApplication::moreThanOneInstanceAllowed()
{
    // The framework's own single-instance check stays out of the way, because scan roles run
    // beside an open program. SingleInstance does that job in initialise().
    return true;
}

void OrvelApplication::initialise (const juce::String& commandLine)
{
    // A scan worker lives on in the framework's message loop, serving its coordinator; its
    // self-test and failure paths end the process inside this call.
    if (orvel::runScanWorkerIfRequested (commandLine))
        return;

    // Answered before the instance and display checks, so the help also prints without a display
    // or while another instance runs.
    if (orvel::isHelpRequested (getCommandLineParameterArray()))
    {
        std::cout << orvel::commandLineHelp() << std::flush;
        // The return value is set before quit(), as on the other early exits, and normalStart
        // stays false, so shutdown() skips the window teardown.
        setApplicationReturnValue (0);
        quit();
        return;
    }

    if (orvel::HeadlessExport::isRequested (getCommandLineParameterArray()))
    {
        // Renders the named project into a file and quits with its exit code; no window. Its
        // log files are its own, and it prints its own messages.
        orvel::Logger::setProcessRole ({ orvel::Logger::exportFilePrefix, false });
        orvel::installJuceLoggerBridge();
        headlessExport = std::make_unique<orvel::HeadlessExport>();
        // The export reports back through the callback, so its object is a member that outlives
        // this call.
        headlessExport->start (getCommandLineParameterArray(), orvel::commandLineHelp(),
                               [this] (int exitCode)
                               {
                                   setApplicationReturnValue (exitCode);
                                   quit();
                               });
        return;
    }

    if (commandLine.contains ("--scan-file"))
    {
        // The diagnostic scans while the message loop runs and quits with its exit code.
        scanDiagnostic = std::make_unique<orvel::ScanFileDiagnostic>();
        scanDiagnostic->start (orvel::ScanFileDiagnostic::fileFromCommandLine (commandLine),
                               [this] (int exitCode)
                               {
                                   setApplicationReturnValue (exitCode);
                                   quit();
                               });
        return;
    }

    // The scanning roles run alongside a running instance and never count as the one instance.
    if (! orvel::isScanRoleCommandLine (commandLine))
    {
        singleInstance = std::make_unique<orvel::SingleInstance> (orvel::UserTempRoot::get());
        const auto outcome = singleInstance->start (getCommandLineParameters());
        // Any other outcome carries on as a full start. This test comes before the display check,
        // so a start without a display can still hand its project over.
        if (outcome == orvel::SingleInstance::Outcome::handedOver)
        {
            singleInstance.reset();
            setApplicationReturnValue (0);
            quit();
            return;
        }
        singleInstance->onCommandLine = [this] (const juce::String& line) { anotherInstanceStarted (line); };
    }

    // Windows need a display; without one the program says so instead of failing in the window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << orvel::noDisplayMessage << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // From here on shutdown() has to undo the whole setup; the paths that returned earlier leave
    // this false.
    normalStart = true;
    orvel::installJuceLoggerBridge();
    ORVEL_LOG_INFO ("Initializing Orvel application");

    orvel::installCrashHandler();
    orvel::scanPreviousCrashReports();

    const auto temporaryRoot = orvel::UserTempRoot::get();
    // An empty File means there is no temporary root, and then nothing is deleted.
    if (temporaryRoot != juce::File())
        for (const char* name : { "orvel_waves", "orvel_inbox", "orvel_outbox" })
            orvel::deleteEntriesOlderThan (temporaryRoot.getChildFile (name), juce::RelativeTime::days (7));

    // The framework would put the file into ~/Orvel on this platform, so it is named here.
    juce::PropertiesFile::Options options;
    options.applicationName = orvel::applicationName;
    options.folderName = orvel::applicationName;
    options.filenameSuffix = ".settings";
    applicationSettings = std::make_unique<juce::PropertiesFile> (
        orvel::getApplicationDataFolder().getChildFile (juce::String (orvel::applicationName) + ".settings"), options);

    // Must precede the windows: MainWindow reads its background colour from the default look and
    // feel while it is constructed.
    lookAndFeel = std::make_unique<orvel::OrvelLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    eventPump = std::make_unique<orvel::X11EventPump>();

    if (commandLine.contains ("--plugin-scan-helper"))
    {
        // The helper runs without a main window, so getMainComponent() returns null and a quit
        // request ends it without a save prompt.
        scannerWindow = std::make_unique<orvel::ScanHelperWindow>();
        ORVEL_LOG_INFO ("Plugin scan helper window created");
        return;
    }

    const auto fileToOpen = orvel::projectFileFromCommandLine (commandLine);

    // Set only while the main window is being constructed, so code running in there can tell which
    // project is about to open; cleared straight afterwards.
    orvel::pendingLaunchFile = fileToOpen;
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    orvel::pendingLaunchFile = juce::File();
    ORVEL_LOG_INFO ("Main window created");
    // The pump's turns and the animations' frames ride on the window's display refresh, which
    // runs anyway: no wake-ups of their own.
    eventPump->followFramesOf (mainWindow.get());
    orvel::UiFrameClock::Pump::instance().followFramesOf (mainWindow.get());

    orvel::resources::reportMissingOnce (mainWindow.get());

    if (fileToOpen.existsAsFile())
        if (auto* main = getMainComponent())
        {
            // Remembered before opening, so openFromCommandLine() can recognise the same file when
            // another start hands it over shortly after.
            launchFile = fileToOpen;
            launchTime = juce::Time::getMillisecondCounter();
            main->openProjectFile (fileToOpen);
        }
}

juce::PropertiesFile* OrvelApplication::getSettings() const
{
    // Null until initialise() has reached the settings, and for good in the roles that return
    // before that. The application keeps ownership.
    return applicationSettings.get();
}

void OrvelApplication::shutdown()
{
    scanDiagnostic.reset();
    if (headlessExport != nullptr)
    {
        // The export goes first, while the logger bridge is still installed; the flush then writes
        // out what is left.
        headlessExport.reset();
        orvel::removeJuceLoggerBridge();
        orvel::Logger::instance().flush();
    }
    if (! normalStart)
        return;

    ORVEL_LOG_INFO ("Shutting down Orvel");
    // Teardown order matters: the event pump and the frame clock let go of the main window before
    // it is deleted, and the windows go before the look and feel they draw with.
    eventPump.reset();
    orvel::UiFrameClock::Pump::instance().followFramesOf (nullptr);
    mainWindow.reset();
    scannerWindow.reset();
    // The default is cleared before the object is deleted, so the framework is not left with a
    // dangling pointer.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    singleInstance.reset();
    ORVEL_LOG_INFO ("Shutdown complete");
    orvel::removeJuceLoggerBridge();
    orvel::Logger::instance().flush();
}

void OrvelApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // A second start without arguments sends an empty line and only brings the window forward.
    if (commandLine.isNotEmpty())
        openFromCommandLine (commandLine);

    if (mainWindow != nullptr)
    {
        // Restored first, since a minimised window would not show by being raised.
        mainWindow->setMinimised (false);
        mainWindow->toFront (true);
    }
}

void OrvelApplication::openFromCommandLine (const juce::String& commandLine)
{
    const auto file = orvel::projectFileFromCommandLine (commandLine);
    if (file == juce::File())
        return;

    // With a launch at 1000 ms, the same file at 5000 ms is 4000 ms later and is ignored; at 11000
    // ms the difference is 10000 and it is opened again.
    if (file == launchFile && juce::Time::getMillisecondCounter() - launchTime <= 9999)
    {
        // Forgetting the file limits this to one ignored request; the next one for the same
        // project goes through.
        launchFile = juce::File();
        ORVEL_LOG_INFO ("Ignoring duplicate open of the launch file: %s", file.getFullPathName().toRawUTF8());
        return;
    }

    ORVEL_LOG_INFO ("Opening project from command line: %s", file.getFullPathName().toRawUTF8());
    if (auto* main = getMainComponent())
        main->openProjectFile (file);
}

void OrvelApplication::systemRequestedQuit()
{
    if (auto* main = getMainComponent())
    {
        // The prompt gets the quit as a callback, so this call returns at once and the program
        // goes on running until the callback is invoked.
        main->promptToSaveIfDirty ([] { juce::JUCEApplication::quit(); });
        return;
    }
    quit();
}

orvel::MainComponent* OrvelApplication::getMainComponent() const
{
    if (mainWindow == nullptr)
        return nullptr;
    // Also null once the window's destructor has detached its content, so callers have to check
    // the result.
    return dynamic_cast<orvel::MainComponent*> (mainWindow->getContentComponent());
}
