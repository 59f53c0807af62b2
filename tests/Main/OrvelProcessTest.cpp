#include "TestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/host/HostTestSupport.h"
#include "core/host/OrvelPropertyStorage.h"
#include "core/project/OrvelProject.h"
#include "base/DurableFile.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/X11Session.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/MainComponent.h"
#include "ui/main/session/UserPreferences.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvel::test::orvelProcessTest
{

#ifdef ORVEL_APP_EXECUTABLE

/** A child process started with its own environment, killed if still running at the end. */
class Child
{
public:
    Child (const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const juce::File& outputFile)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));
            if (env.count (name) == 0 && name != "XDG_RUNTIME_DIR")
                environment.push_back (entry);
        }
        for (const auto& [name, value] : env)
            environment.push_back (name + "=" + value);

        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto output = outputFile.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        if (pid > 0)
            processFd = (int) ::syscall (SYS_pidfd_open, pid, 0);
    }

    ~Child()
    {
        if (pid > 0 && ! finished)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (processFd >= 0)
            ::close (processFd);
    }

    bool started() const noexcept { return pid > 0; }

    /** Waits for the end; the exit code, or -1 when it did not end in time or not normally. The
        wait wakes when the process ends (its descriptor becomes readable). */
    int waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! finished && pid > 0)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                finished = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                terminatingSignal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
                break;
            }
            const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
            if (left <= 0)
                break;
            pollfd ended { processFd, POLLIN, 0 };
            if (::poll (&ended, 1, left) < 0 && errno != EINTR)
                break;
        }
        return finished ? exitCode : -1;
    }

    bool isRunning()
    {
        return ! finished && waitForExit (0) == -1 && ! finished;
    }

    pid_t getPid() const noexcept { return pid; }
    bool sendSignal (int signalNumber) { return pid > 0 && ! finished && ::kill (pid, signalNumber) == 0; }

    /** The signal that ended the process (after waitForExit saw it end), 0 when none did. */
    int getTerminatingSignal() const noexcept { return terminatingSignal; }

private:
    pid_t pid = -1;
    int processFd = -1;
    bool finished = false;
    int exitCode = -1;
    int terminatingSignal = 0;
};

template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

/** An X server of the test's own, on the first free display number from 60 on. */
class OwnXServer
{
public:
    OwnXServer (const juce::File& folder)
    {
        for (int n = 60 + ::getpid() % 40; n < 200; ++n)
        {
            // A number is taken while its lock names a live process; a server killed outright leaves
            // its lock and socket behind, and a new server takes such a number over.
            const auto takenLock = juce::File ("/tmp/.X" + juce::String (n) + "-lock");
            const int takenBy = takenLock.existsAsFile() ? takenLock.loadFileAsString().trim().getIntValue() : 0;
            if (takenLock.existsAsFile() && (takenBy <= 0 || ::kill (takenBy, 0) == 0 || errno != ESRCH))
                continue;
            displayName = ":" + std::to_string (n);
            server = std::make_unique<Child> (std::vector<std::string> { "/usr/bin/Xvfb", displayName, "-screen", "0", "1778x1112x24",
                                                                          "-nolisten", "tcp", "-noreset" },
                                              std::map<std::string, std::string> {}, folder.getChildFile ("xvfb.txt"));
            // Another server may take the same number between the check above and this one's
            // start (tests run side by side); the lock file names the server that won it.
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (n));
            const auto lock = juce::File ("/tmp/.X" + juce::String (n) + "-lock");
            const auto lockOwner = [&lock] { return lock.loadFileAsString().trim().getIntValue(); };
            waitFor ([&] { return ! server->isRunning() || (socket.exists() && lockOwner() == (int) server->getPid()); }, 10000);
            if (server->isRunning() && socket.exists() && lockOwner() == (int) server->getPid())
                return;
            server.reset();
        }
        displayName.clear();
    }

    ~OwnXServer()
    {
        // Asked to end, the server removes its lock and socket; killed outright it would leave them.
        if (server != nullptr && server->sendSignal (SIGTERM))
            server->waitForExit (5000);
    }

    bool isRunning() const noexcept { return server != nullptr; }
    const std::string& getDisplayName() const noexcept { return displayName; }

private:
    std::string displayName;
    std::unique_ptr<Child> server;
};

/** The lines of the only log file in the folder. */
juce::StringArray readLogLines (const juce::File& logFolder)
{
    const auto logs = logFolder.findChildFiles (juce::File::findFiles, false, "orvel_*.log");
    juce::StringArray lines;
    if (logs.size() == 1)
        lines.addLines (logs[0].loadFileAsString());
    return lines;
}

/** Index of the first line at or after `from` that contains the text, or -1. */
int findLine (const juce::StringArray& lines, const juce::String& text, int from = 0)
{
    for (int i = juce::jmax (0, from); i < lines.size(); ++i)
        if (lines[i].contains (text))
            return i;
    return -1;
}

juce::File screenshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("screenshots");
}

/** A small saved project (a Mixer and a Pattern) made by the program's own file code. */
juce::File writeProject (const juce::File& file)
{
    ProjectEngine engine;
    OrvelProject project (engine.engine);
    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    project.addNode (std::move (mixer));
    auto pattern = std::make_unique<Pattern>();
    pattern->name = "Pattern 1";
    project.addNode (std::move (pattern));
    return project.saveToFile (file) ? file : juce::File();
}

struct OrvelProcessFixture : public ::testing::Test
{
    TempFolder work;
    juce::File home = work / "home";
    juce::File logs = work / "logs";
    juce::File resources = work / "OrvelResources";
    std::unique_ptr<OwnXServer> xServer;
    std::unique_ptr<X11Session> x;
    std::unique_ptr<Child> windowManager;

    void SetUp() override
    {
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (logs.createDirectory());
        // Factory content of its own, so that the start-up check has nothing to report.
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> silence (1, 64);
            silence.clear();
            writer->writeFromAudioSampleBuffer (silence, 0, 64);
        }
        ASSERT_TRUE (resources.getChildFile ("waves").createDirectory());
        ASSERT_TRUE (resources.getChildFile ("waves/01.wav").replaceWithData (wav.getData(), wav.getSize()));
        // The welcome dialog is turned off, so that it does not stand over the main window.
        ASSERT_TRUE (welcomeOffPreferences().create());
        ASSERT_TRUE (welcomeOffPreferences().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvelPreferences welcomeShown=\"1\"/>\n"));
        xServer = std::make_unique<OwnXServer> (work.get());
        ASSERT_TRUE (xServer->isRunning()) << "Xvfb could not be started";
        x = std::make_unique<X11Session> (xServer->getDisplayName());
        ASSERT_TRUE (x->isOpen());
    }

    void TearDown() override
    {
        x.reset();
        if (windowManager != nullptr && windowManager->sendSignal (SIGTERM))
            windowManager->waitForExit (5000);
        windowManager.reset();
        xServer.reset();
    }

    /** A window manager on the test's display (openbox, which scripts/deps.sh installs): its
        frames, focus and stacking, as on a desktop. False when it did not come up. */
    bool startWindowManager()
    {
        const juce::File openbox ("/usr/bin/openbox");
        if (! openbox.existsAsFile())
            return false;
        const auto wmHome = work / "wm-home";
        wmHome.createDirectory();
        windowManager = std::make_unique<Child> (std::vector<std::string> { openbox.getFullPathName().toStdString() },
                                                 std::map<std::string, std::string> { { "DISPLAY", xServer->getDisplayName() },
                                                                                      { "HOME", wmHome.getFullPathName().toStdString() } },
                                                 work / "openbox.txt");
        return waitFor ([this] { return ! windowManager->isRunning() || x->hasWindowManager(); }, 20000) && windowManager->isRunning();
    }

    juce::File welcomeOffPreferences() const { return home.getChildFile (".config/Orvel/preferences.xml"); }

    /** Starts the program (or a copy of it) with the fixture's environment; `environment`
        adds variables or replaces the fixture's. */
    std::unique_ptr<Child> startOrvel (const std::vector<std::string>& arguments, const juce::File& logFolder,
                                       const std::map<std::string, std::string>& environment = {},
                                       const std::string& executable = ORVEL_APP_EXECUTABLE)
    {
        std::vector<std::string> args { executable };
        args.insert (args.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> env { { "HOME", home.getFullPathName().toStdString() },
                                                 { "DISPLAY", xServer->getDisplayName() },
                                                 { "ORVEL_LOG_DIR", logFolder.getFullPathName().toStdString() },
                                                 { "ORVEL_RESOURCES_DIR", resources.getFullPathName().toStdString() } };
        for (const auto& [name, value] : environment)
            env[name] = value;
        return std::make_unique<Child> (args, env, work / "orvel-output.txt");
    }

    /** The program as a file in a folder of the test's own, so that nothing the build lays out
        beside the real executable is found from there. */
    std::string programOutsideTheBuild()
    {
        const juce::File original (ORVEL_APP_EXECUTABLE);
        const auto folder = work / "bin";
        folder.createDirectory();
        const auto copy = folder.getChildFile (original.getFileName());
        if (::link (original.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8()) != 0
            && ! (original.copyFileTo (copy) && copy.setExecutePermission (true)))
            return {};
        return copy.getFullPathName().toStdString();
    }

    /** A window's pixels; of the root window, the whole screen. Invalid when it cannot be read. */
    juce::Image captureWindow (unsigned long window) const
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
        if (! x->capture (window, width, height, rgb))
            return {};
        juce::Image image (juce::Image::RGB, width, height, false);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                const auto i = (static_cast<size_t> (py) * static_cast<size_t> (width) + static_cast<size_t> (px)) * 3;
                image.setPixelAt (px, py, juce::Colour (rgb[i], rgb[i + 1], rgb[i + 2]));
            }
        return image;
    }

    static bool saveScreenshot (const juce::Image& image, const juce::String& name)
    {
        // An empty capture (the window gone) would make the image writer abort the test process.
        if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
            return false;
        screenshotFolder().createDirectory();
        const auto shot = screenshotFolder().getChildFile (name + ".png");
        shot.deleteFile();
        juce::FileOutputStream out (shot);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** The mapped windows whose title is the given one. */
    std::vector<unsigned long> windowsTitled (const std::string& title) const
    {
        std::vector<unsigned long> found;
        for (const auto window : x->listWindows())
            if (x->getWindowName (window) == title)
                found.push_back (window);
        return found;
    }

    /** The titles of the mapped windows, for failure messages. */
    std::string windowTitles() const
    {
        std::string titles = "windows:";
        for (const auto window : x->listWindows())
            titles += " [" + x->getWindowName (window) + "]";
        return titles;
    }

    /** The program's window in front of its other windows (what the window manager's own
        windows are not part of); 0 when it shows none. */
    unsigned long frontWindowOf (const Child& program) const
    {
        const auto windows = x->listWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (x->getWindowPid (*it) == (long) program.getPid())
                return *it;
        return 0;
    }

    /** Waits until the window has been painted (its centre no longer the server's black) and
        returns that frame; an invalid image when it was not painted within the time. */
    juce::Image waitForPaintedFrame (unsigned long window, int timeoutMs)
    {
        juce::Image image;
        const auto painted = [&]
        {
            image = captureWindow (window);
            return image.isValid()
                && image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getARGB() != juce::Colours::black.getARGB();
        };
        return waitFor (painted, timeoutMs) ? image : juce::Image();
    }

    unsigned long waitForWindow (const std::string& title, int timeoutMs)
    {
        unsigned long window = 0;
        waitFor ([&] { return (window = x->findWindow (title)) != 0; }, timeoutMs);
        return window;
    }

    /** Starts the program, waits for its 1600x1000 main window (and, when asked, its first painted
        frame) and moves the pointer over it, which gives it the keyboard; its position goes to wx, wy. */
    void startAndPoint (const juce::File& logFolder, std::unique_ptr<Child>& child, int& wx, int& wy, bool waitForPaint)
    {
        child = startOrvel ({}, logFolder);
        const auto window = waitForWindow ("Orvel v1.3.2", 60000);
        ASSERT_NE (window, 0u) << (work / "orvel-output.txt").loadFileAsString();
        int width = 0, height = 0;
        ASSERT_TRUE (waitFor ([&] { return x->getWindowBounds (window, wx, wy, width, height) && width == 1600 && height == 1000; }, 10000));
        if (waitForPaint)
        {
            ASSERT_TRUE (waitForPaintedFrame (window, 30000).isValid()) << "the window was never painted";
        }
        ASSERT_TRUE (x->fakePointerMove (wx + width / 2, wy + height / 2));
    }
};

TEST_F (OrvelProcessFixture, TheMainWindowOpensAndClosesCleanly)
{
    auto orvel = startOrvel ({}, logs);
    ASSERT_TRUE (orvel->started());

    const auto window = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (window, 0u) << (work / "orvel-output.txt").loadFileAsString();

    // 90 % of the 1778 x 1112 screen.
    // The window is mapped before it takes its start-up size: wait for that size to arrive.
    int width = 0, height = 0;
    waitFor ([&] { return x->getWindowSize (window, width, height) && width == 1600 && height == 1000; }, 10000);
    EXPECT_EQ (width, 1600);
    EXPECT_EQ (height, 1000);

    // The window shows the program's background, not the server's black: on a loaded machine
    // the first frame can take a while.
    const auto image = waitForPaintedFrame (window, 30000);
    ASSERT_TRUE (image.isValid()) << "the window was never painted";
    ASSERT_TRUE (saveScreenshot (image, "main-window"));

    ASSERT_TRUE (x->sendDeleteRequest (window));
    EXPECT_EQ (orvel->waitForExit (10000), 0) << (work / "orvel-output.txt").loadFileAsString();

    const auto lines = readLogLines (logs);
    const int initialising = findLine (lines, "Initializing Orvel application");
    const int created = findLine (lines, "Main window created", initialising);
    const int shuttingDown = findLine (lines, "Shutting down Orvel", created);
    const int complete = findLine (lines, "Shutdown complete", shuttingDown);
    const int ended = findLine (lines, "=== Orvel Session Ended ===", complete);
    EXPECT_GE (initialising, 0);
    EXPECT_GT (created, initialising);
    EXPECT_GT (shuttingDown, created);
    EXPECT_GT (complete, shuttingDown);
    EXPECT_GT (ended, complete) << lines.joinIntoString ("\n");

    // The settings file lives in the application data folder.
    EXPECT_FALSE (home.getChildFile ("Orvel").exists());
}

TEST_F (OrvelProcessFixture, TheWelcomeDialogGreetsAStartWhileItIsNotTurnedOff)
{
    ASSERT_TRUE (welcomeOffPreferences().deleteFile());
    auto orvel = startOrvel ({}, logs);
    ASSERT_TRUE (orvel->started());
    ASSERT_NE (waitForWindow ("Orvel v1.3.2", 60000), 0u) << (work / "orvel-output.txt").loadFileAsString();
    const auto welcome = waitForWindow ("Welcome", 30000);
    ASSERT_NE (welcome, 0u) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (welcome));
    EXPECT_TRUE (waitFor ([&] { return x->findWindow ("Welcome") == 0; }, 10000)) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (x->findWindow ("Orvel v1.3.2")));
    EXPECT_EQ (orvel->waitForExit (15000), 0) << (work / "orvel-output.txt").loadFileAsString();
}

TEST_F (OrvelProcessFixture, ALaterLaunchHandsItsProjectToTheRunningInstance)
{
    const auto saved = writeProject (work / "Saved Song.ovi");
    ASSERT_TRUE (saved.existsAsFile());

    auto first = startOrvel ({}, logs);
    ASSERT_NE (waitForWindow ("Orvel v1.3.2", 60000), 0u) << (work / "orvel-output.txt").loadFileAsString();

    // Odd command lines only raise the window.
    const auto notAProject = work / "notes.txt";
    ASSERT_TRUE (notAProject.replaceWithText ("x"));
    for (const std::vector<std::string>& odd : { std::vector<std::string> { notAProject.getFullPathName().toStdString() },
                                                 std::vector<std::string> { "-" + saved.getFullPathName().toStdString() },
                                                 std::vector<std::string> { "--unknown-flag" } })
    {
        auto second = startOrvel (odd, work / "second-logs");
        EXPECT_EQ (second->waitForExit (15000), 0);
    }

    // The hand-over itself is quick; the bound leaves room for starting the program on a loaded
    // machine (tests run in parallel), so it checks that the second process ends, not its speed.
    auto second = startOrvel ({ saved.getFullPathName().toStdString() }, work / "second-logs");
    EXPECT_EQ (second->waitForExit (15000), 0);

    const auto renamed = waitForWindow ("Orvel v1.3.2 - Saved Song", 10000);
    EXPECT_NE (renamed, 0u);
    ASSERT_TRUE (first->isRunning());
    ASSERT_TRUE (x->sendDeleteRequest (renamed != 0 ? renamed : x->findWindow ("Orvel v1.3.2")));
    EXPECT_EQ (first->waitForExit (10000), 0) << windowTitles();

    const auto lines = readLogLines (logs);
    EXPECT_GE (findLine (lines, "Opening project from command line: " + saved.getFullPathName()), 0) << lines.joinIntoString ("\n");
    EXPECT_EQ (findLine (lines, "notes.txt"), -1);
    EXPECT_EQ (findLine (lines, "Opening project from command line: -"), -1);
}

TEST_F (OrvelProcessFixture, TheLaunchFileHandedOverAgainSoonIsIgnoredOnce)
{
    const auto saved = writeProject (work / "Launch.ovi");
    auto first = startOrvel ({ saved.getFullPathName().toStdString() }, logs);
    const auto window = waitForWindow ("Orvel v1.3.2 - Launch", 60000);
    ASSERT_NE (window, 0u) << (work / "orvel-output.txt").loadFileAsString();

    auto second = startOrvel ({ saved.getFullPathName().toStdString() }, work / "second-logs");
    EXPECT_EQ (second->waitForExit (2000), 0);

    ASSERT_TRUE (x->sendDeleteRequest (window));
    EXPECT_EQ (first->waitForExit (10000), 0) << windowTitles() << "\n" << readLogLines (logs).joinIntoString ("\n");

    const auto lines = readLogLines (logs);
    EXPECT_GE (findLine (lines, "Ignoring duplicate open of the launch file: " + saved.getFullPathName()), 0)
        << lines.joinIntoString ("\n");
    EXPECT_EQ (findLine (lines, "Opening project from command line:"), -1);
}

TEST_F (OrvelProcessFixture, AProcessKilledWithAProjectOpenLeavesAReportThatTheNextStartTakesUp)
{
    const auto saved = writeProject (work / "Crash Song.ovi");
    ASSERT_TRUE (saved.existsAsFile());
    const auto reports = work / "crash reports";
    const std::map<std::string, std::string> reportFolder { { "ORVEL_CRASH_REPORT_DIR", reports.getFullPathName().toStdString() } };

    auto first = startOrvel ({ saved.getFullPathName().toStdString() }, logs, reportFolder);
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 - Crash Song", 60000), 0u) << (work / "orvel-output.txt").loadFileAsString();
    const auto pid = first->getPid();
    ASSERT_TRUE (first->sendSignal (SIGSEGV));
    EXPECT_EQ (first->waitForExit (10000), -1);
    EXPECT_EQ (first->getTerminatingSignal(), SIGSEGV);

    const auto written = reports.findChildFiles (juce::File::findFiles, false, "crash_*.txt");
    ASSERT_EQ (written.size(), 1) << (work / "orvel-output.txt").loadFileAsString();
    const auto report = written[0];
    EXPECT_TRUE (report.getFileName().startsWith ("crash_" + juce::String (pid) + "_")) << report.getFileName();
    const auto text = report.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Orvel 1.3.2\n")) << text;
    EXPECT_TRUE (text.contains ("\nSignal: SIGSEGV (11)\n")) << text;
    EXPECT_TRUE (text.contains ("\nProject: " + saved.getFullPathName() + "\n")) << text;
    // A signal sent by another process carries no fault address.
    EXPECT_FALSE (text.contains ("\nAddress: ")) << text;
    EXPECT_TRUE (text.contains ("\nBacktrace:\n")) << text;

    // The next start renames the report, logs it and runs on.
    const auto nextLogs = work / "next-logs";
    auto next = startOrvel ({}, nextLogs, reportFolder);
    const auto window = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (window, 0u) << (work / "orvel-output.txt").loadFileAsString();
    const auto renamed = reports.getChildFile (report.getFileNameWithoutExtension() + ".reported.txt");
    EXPECT_FALSE (report.exists());
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_EQ (renamed.loadFileAsString(), text);

    ASSERT_TRUE (x->sendDeleteRequest (window));
    EXPECT_EQ (next->waitForExit (10000), 0) << windowTitles() << "\n" << readLogLines (nextLogs).joinIntoString ("\n");

    const auto lines = readLogLines (nextLogs);
    const int initialising = findLine (lines, "Initializing Orvel application");
    const int logged = findLine (lines, "The previous run crashed - report: " + report.getFullPathName());
    EXPECT_GT (logged, initialising) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[logged].contains (" ERROR [")) << lines[logged];
    EXPECT_GT (findLine (lines, "Main window created"), logged);
    EXPECT_EQ (findLine (lines, "The previous run crashed", logged + 1), -1);
}

/** Presses and releases keys through the server's keyboard, modifiers first and last. The
    server hands them to the program in this order, and the program handles them in order. */
void typeKeys (const X11Session& x, const std::vector<unsigned long>& modifiers, const std::vector<unsigned long>& keys)
{
    for (auto m : modifiers)
        x.fakeKey (m, true);
    for (auto k : keys)
    {
        x.fakeKey (k, true);
        x.fakeKey (k, false);
    }
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        x.fakeKey (*m, false);
}

/** Adds a Pattern node through the main window's keys: a click on the empty canvas gives the
    window the focus (keys go where the pointer is), Ctrl+Shift+A, "pattern", Return. Call it
    once the window has been painted. */
bool addPatternThroughTheWindow (const X11Session& x, unsigned long window)
{
    constexpr unsigned long keyControl = 0xffe3, keyShift = 0xffe1, keyReturn = 0xff0d;
    int wx = 0, wy = 0, width = 0, height = 0;
    waitFor ([&] { return x.getWindowBounds (window, wx, wy, width, height) && width == 1600 && height == 1000; }, 10000);

    // Click and keys reach the program in order: the palette opens on Ctrl+Shift+A with the
    // search field focused, and the typed name filters it before Return picks the entry.
    if (! x.fakePointerMove (wx + width / 2, wy + height / 2))
        return false;
    x.fakeButton (1, true);
    x.fakeButton (1, false);
    typeKeys (x, { keyControl, keyShift }, { 'a' });
    typeKeys (x, {}, { 'p', 'a', 't', 't', 'e', 'r', 'n' });
    typeKeys (x, {}, { keyReturn });
    return true;
}

/** The recovery copies below a folder. */
juce::Array<juce::File> recoveryCopiesIn (const juce::File& home)
{
    return home.findChildFiles (juce::File::findFiles, true, "*.ovi.recovery");
}

// An edit in the real window, then the program killed outright once its recovery copy is on
// disk: the next start offers the copy; restoring it brings the edit back untitled and modified,
// declining it deletes it.
TEST_F (OrvelProcessFixture, UnsavedWorkOfAKilledProcessIsOfferedAtTheNextStart)
{
    ASSERT_TRUE (x->hasTestExtension());
    constexpr unsigned long keyReturn = 0xff0d, keyEscape = 0xff1b;

    auto first = startOrvel ({}, logs);
    const auto window = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (window, 0u) << (work / "orvel-output.txt").loadFileAsString();
    ASSERT_TRUE (waitForPaintedFrame (window, 30000).isValid()) << "the window was never painted";
    ASSERT_TRUE (addPatternThroughTheWindow (*x, window));
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 *", 10000), 0u) << windowTitles();

    // The copy is written within a minute of the edit, never from the audio thread.
    juce::Array<juce::File> copies;
    ASSERT_TRUE (waitFor ([&] { return (copies = recoveryCopiesIn (home)).size() == 1; }, 75000)) << windowTitles();
    EXPECT_EQ (copies[0].getFileName(), "untitled.ovi.recovery");
    const auto copy = copies[0];
    ASSERT_TRUE (waitFor ([&] { return copy.loadFileAsString().contains ("nodeType=\"Pattern\""); }, 5000));

    ASSERT_TRUE (first->sendSignal (SIGKILL));
    EXPECT_EQ (first->waitForExit (10000), -1);
    EXPECT_EQ (first->getTerminatingSignal(), SIGKILL);
    ASSERT_TRUE (copy.existsAsFile());

    // The next start asks; Return answers "Restore".
    const auto secondLogs = work / "second-logs";
    auto second = startOrvel ({}, secondLogs);
    auto question = waitForWindow ("Restore Unsaved Work?", 60000);
    ASSERT_NE (question, 0u) << windowTitles() << "\n" << readLogLines (secondLogs).joinIntoString ("\n");
    int qx = 0, qy = 0, qw = 0, qh = 0;
    ASSERT_TRUE (x->getWindowBounds (question, qx, qy, qw, qh));
    // The question takes keys once it is up and drawn.
    ASSERT_TRUE (waitForPaintedFrame (question, 30000).isValid()) << "the question was never painted";
    ASSERT_TRUE (x->fakePointerMove (qx + qw / 2, qy + 10));
    typeKeys (*x, {}, { keyReturn });
    ASSERT_TRUE (waitFor ([&] { return findLine (readLogLines (secondLogs), "Restored the recovery copy " + copy.getFullPathName()) >= 0; }, 10000))
        << readLogLines (secondLogs).joinIntoString ("\n");
    EXPECT_NE (waitForWindow ("Orvel v1.3.2 *", 10000), 0u) << windowTitles();
    // Restored work is untitled: its copy lives on under the untitled name, holding the edit.
    EXPECT_TRUE (copy.loadFileAsString().contains ("nodeType=\"Pattern\""));
    ASSERT_TRUE (second->sendSignal (SIGKILL));
    second->waitForExit (10000);

    // Declined with Escape ("Discard"): the copy is deleted and the program starts empty.
    const auto thirdLogs = work / "third-logs";
    auto third = startOrvel ({}, thirdLogs);
    question = waitForWindow ("Restore Unsaved Work?", 60000);
    ASSERT_NE (question, 0u) << windowTitles();
    ASSERT_TRUE (x->getWindowBounds (question, qx, qy, qw, qh));
    ASSERT_TRUE (waitForPaintedFrame (question, 30000).isValid()) << "the question was never painted";
    ASSERT_TRUE (x->fakePointerMove (qx + qw / 2, qy + 10));
    typeKeys (*x, {}, { keyEscape });
    EXPECT_TRUE (waitFor ([&] { return ! copy.exists(); }, 10000));
    EXPECT_TRUE (waitFor ([&] { return findLine (readLogLines (thirdLogs), "Recovery copy declined and deleted: " + copy.getFullPathName()) >= 0; }, 10000));
    const auto plain = waitForWindow ("Orvel v1.3.2", 10000);
    ASSERT_NE (plain, 0u) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (plain));
    EXPECT_EQ (third->waitForExit (10000), 0) << windowTitles();
    EXPECT_TRUE (recoveryCopiesIn (home).isEmpty());
}

// A saved song (Pattern -> Tidwel -> Delay -> Mixer) opened in the real program, changed in its
// window and the program killed outright once the change's recovery copy is on disk: the copy,
// restored by the next start's main component, plays sample for sample as the song saved and
// reopened (an unwired Pattern is all the change adds).
TEST_F (OrvelProcessFixture, RestoredWorkOfAKilledProcessPlaysAsTheSavedSong)
{
    ASSERT_TRUE (x->hasTestExtension());
    const auto song = work / "Song.ovi";
    {
        ProjectEngine env;
        registerOwnPluginTypes (env.engine.getPluginManager());
        OrvelProject project (env.engine);
        project.ensureMasterTrack();
        auto* line = project.addNode (makeRisingLine());
        auto* synth = project.loadInternalPluginAsNode ("tidwel");
        auto* echo = project.loadInternalEffectAsNode ("delay");
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = "Mixer";
        auto* mix = project.addNode (std::move (mixer));
        ASSERT_TRUE (synth != nullptr && echo != nullptr);
        project.addConnection (line, 0, synth, 0);
        project.addConnection (synth, 0, echo, 0);
        project.addConnection (echo, 0, mix, 0);
        ASSERT_TRUE (project.saveToFile (song));
    }

    auto first = startOrvel ({ song.getFullPathName().toStdString() }, logs);
    const auto window = waitForWindow ("Orvel v1.3.2 - Song", 60000);
    ASSERT_NE (window, 0u) << windowTitles() << "\n" << (work / "orvel-output.txt").loadFileAsString();
    ASSERT_TRUE (waitForPaintedFrame (window, 30000).isValid()) << "the window was never painted";
    ASSERT_TRUE (addPatternThroughTheWindow (*x, window));
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 - Song *", 10000), 0u) << windowTitles();
    juce::Array<juce::File> copies;
    ASSERT_TRUE (waitFor ([&] { return (copies = recoveryCopiesIn (home)).size() == 1; }, 75000)) << windowTitles();
    ASSERT_TRUE (first->sendSignal (SIGKILL));
    EXPECT_EQ (first->waitForExit (10000), -1);
    EXPECT_EQ (first->getTerminatingSignal(), SIGKILL);

    // The next start, in this process with the program's home: "Restore".
    const ScopedEnv sameHome ("HOME", home.getFullPathName());
    const auto start = [] (std::function<void (const juce::String&, std::function<void (bool)>)> ask)
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = std::move (ask);
        main->getEngine().getDeviceManager().getAudioDeviceManager().closeAudioDevice();
        return main;
    };
    const auto render = [] (OrvelProject& project)
    {
        double nowMs = 0.0;
        driveClockFrom (project, nowMs);
        project.setTempo (120.0);
        return renderPlaying (project, nowMs, 3.0, 44100.0, 64);
    };

    auto restored = start ([] (const juce::String&, std::function<void (bool)> answer) { answer (true); });
    ASSERT_TRUE (engine::test::waitFor ([&] { return restored->getStatusText() == "Restored unsaved work"; }, 20000))
        << restored->getStatusText();
    int sounding = 0, patterns = 0;
    for (const auto& node : restored->getProject().getNodes())
    {
        patterns += dynamic_cast<Pattern*> (node.get()) != nullptr ? 1 : 0;
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && dynamic_cast<MixerNode*> (plugin) == nullptr)
            sounding += plugin->getTrack() != nullptr && plugin->getPlugin() != nullptr ? 1 : 0;
    }
    EXPECT_EQ (patterns, 2) << "the song's Pattern and the one added in the window";
    EXPECT_EQ (sounding, 2) << "Tidwel and Delay each on their track with their plug-in";
    const auto fromCopy = render (restored->getProject());
    restored.reset();

    auto reopened = start ([] (const juce::String&, std::function<void (bool)> answer) { answer (false); });
    ASSERT_TRUE (reopened->loadProject (song));
    const auto fromFile = render (reopened->getProject());

    ASSERT_EQ (fromCopy.getNumSamples(), fromFile.getNumSamples());
    EXPECT_GT (fromFile.getMagnitude (0, fromFile.getNumSamples()), 0.01f);
    EXPECT_EQ (largestSampleDifference (fromCopy, fromFile), 0.0f);
}

// Ctrl+Q does what the File menu's Quit does: at once with nothing unsaved, through the
// unsaved-changes question otherwise.
TEST_F (OrvelProcessFixture, CtrlQQuitsAndAsksFirstWhenSomethingIsUnsaved)
{
    ASSERT_TRUE (x->hasTestExtension());
    constexpr unsigned long keyControl = 0xffe3, keyEscape = 0xff1b;

    // Nothing changed: Ctrl+Q ends the program.
    std::unique_ptr<Child> first;
    int wx = 0, wy = 0;
    startAndPoint (logs, first, wx, wy, false);
    typeKeys (*x, { keyControl }, { 'q' });
    EXPECT_EQ (first->waitForExit (15000), 0) << windowTitles();

    // A tempo changed with the wheel: Ctrl+Q asks first, and Cancel keeps the program running.
    std::unique_ptr<Child> second;
    startAndPoint (work / "second-logs", second, wx, wy, false);
    // The tempo display sits in the transport bar along the bottom: 389..444 from the left.
    ASSERT_TRUE (x->fakePointerMove (wx + 415, wy + 1000 - 30));
    x->fakeButton (4, true);
    x->fakeButton (4, false);
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 *", 10000), 0u) << windowTitles();
    typeKeys (*x, { keyControl }, { 'q' });
    const auto question = waitForWindow ("Discard This Session?", 15000);
    ASSERT_NE (question, 0u) << windowTitles();
    int qx = 0, qy = 0, qw = 0, qh = 0;
    ASSERT_TRUE (x->getWindowBounds (question, qx, qy, qw, qh));
    ASSERT_TRUE (x->fakePointerMove (qx + qw / 2, qy + 10));
    typeKeys (*x, {}, { keyEscape });
    EXPECT_TRUE (waitFor ([&] { return x->findWindow ("Discard This Session?") == 0; }, 10000)) << windowTitles();
    EXPECT_TRUE (second->isRunning());
    EXPECT_NE (x->findWindow ("Orvel v1.3.2 *"), 0u) << windowTitles();
}

TEST_F (OrvelProcessFixture, WithoutFactoryContentTheBoxShowsOnceOverTheMainWindow)
{
    const auto program = programOutsideTheBuild();
    ASSERT_FALSE (program.empty());
    auto orvel = startOrvel ({}, logs, { { "ORVEL_RESOURCES_DIR", "" } }, program);

    const auto mainWindow = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (mainWindow, 0u) << (work / "orvel-output.txt").loadFileAsString();
    const auto box = waitForWindow ("Factory content not found", 10000);
    ASSERT_NE (box, 0u) << readLogLines (logs).joinIntoString ("\n");
    // Drawn, the box has come through the start-up that shows it.
    ASSERT_TRUE (waitForPaintedFrame (box, 30000).isValid()) << "the box was never painted";

    // One box, above the main window and centred over it.
    const auto windows = x->listWindows();
    EXPECT_EQ (windowsTitled ("Factory content not found").size(), 1u);
    const auto mainPlace = std::find (windows.begin(), windows.end(), mainWindow);
    const auto boxPlace = std::find (windows.begin(), windows.end(), box);
    ASSERT_TRUE (mainPlace != windows.end() && boxPlace != windows.end());
    EXPECT_GT (boxPlace - windows.begin(), mainPlace - windows.begin());
    juce::Rectangle<int> mainBounds, boxBounds;
    {
        int bx = 0, by = 0, bw = 0, bh = 0;
        ASSERT_TRUE (x->getWindowBounds (mainWindow, bx, by, bw, bh));
        mainBounds = { bx, by, bw, bh };
        ASSERT_TRUE (x->getWindowBounds (box, bx, by, bw, bh));
        boxBounds = { bx, by, bw, bh };
    }
    EXPECT_TRUE (mainBounds.contains (boxBounds)) << mainBounds.toString() << " / " << boxBounds.toString();
    EXPECT_LE (std::abs (boxBounds.getCentreX() - mainBounds.getCentreX()), 2);

    // The box is drawn over the main window, not left as the server's black.
    const auto screen = captureWindow (x->getRootWindow());
    ASSERT_EQ (screen.getWidth(), 1778);
    ASSERT_EQ (screen.getHeight(), 1112);
    ASSERT_TRUE (saveScreenshot (screen, "factory-missing"));
    EXPECT_NE (screen.getPixelAt (boxBounds.getCentreX(), boxBounds.getCentreY()).getARGB(), juce::Colours::black.getARGB());

    // Escape answers "OK": the box closes for good, it does not come back, and no folder chooser opens.
    ASSERT_TRUE (x->sendKey (box, 0xff1b));
    EXPECT_TRUE (waitFor ([&] { return x->findWindow ("Factory content not found") == 0; }, 5000));
    // The answer is handled as the box closes: a folder chooser would be up by now.
    EXPECT_EQ (windowsTitled ("Factory content not found").size(), 0u);
    EXPECT_EQ (x->listWindows().size(), 1u);

    ASSERT_TRUE (x->sendDeleteRequest (mainWindow));
    EXPECT_EQ (orvel->waitForExit (10000), 0) << (work / "orvel-output.txt").loadFileAsString();

    const auto lines = readLogLines (logs);
    const int missing = findLine (lines, "Factory content not found. Probed: ");
    ASSERT_GE (missing, 0) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[missing].contains (" ERROR [")) << lines[missing];
    EXPECT_TRUE (lines[missing].contains ((work / "bin").getChildFile ("OrvelResources").getFullPathName())) << lines[missing];
    EXPECT_EQ (findLine (lines, "Factory content not found", missing + 1), -1);
}

TEST_F (OrvelProcessFixture, ThePluginScanHelperOpensOnlyTheScannerWindowBesideARunningInstance)
{
    const auto program = programOutsideTheBuild();
    ASSERT_FALSE (program.empty());
    const auto reports = work / "crash reports";
    const std::map<std::string, std::string> environment { { "ORVEL_CRASH_REPORT_DIR", reports.getFullPathName().toStdString() },
                                                           { "ORVEL_RESOURCES_DIR", "" } };

    // A normal instance runs first; it has taken up reports and cleaned the temporary folders.
    auto normal = startOrvel ({}, logs);
    const auto mainWindow = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (mainWindow, 0u) << (work / "orvel-output.txt").loadFileAsString();

    // Left for the helper: an earlier crash report, and temporary files a week old and new.
    ASSERT_TRUE (reports.createDirectory());
    const auto earlierReport = reports.getChildFile ("crash_4242_1700000000.txt");
    ASSERT_TRUE (earlierReport.replaceWithText ("Orvel 1.3.2\nSignal: SIGSEGV (11)\n"));
    const auto waves = home.getChildFile (".cache/Orvel/tmp/orvel_waves");
    ASSERT_TRUE (waves.createDirectory());
    const auto stale = waves.getChildFile ("stale.wav");
    const auto fresh = waves.getChildFile ("fresh.wav");
    ASSERT_TRUE (stale.replaceWithText ("x") && fresh.replaceWithText ("x"));
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (8)));

    const auto helperLogs = work / "helper-logs";
    auto helper = startOrvel ({ "--plugin-scan-helper" }, helperLogs, environment, program);
    const auto scanner = waitForWindow ("Orvel Plugin Scanner", 60000);
    ASSERT_NE (scanner, 0u) << (work / "orvel-output.txt").loadFileAsString();
    int width = 0, height = 0;
    ASSERT_TRUE (x->getWindowSize (scanner, width, height));
    EXPECT_EQ (width, 800);
    EXPECT_EQ (height, 600);
    EXPECT_EQ (x->getWindowPid (scanner), helper->getPid());

    // The helper shows its window only: no main window, no factory-content box. Drawn, it has
    // finished starting up.
    ASSERT_TRUE (waitForPaintedFrame (scanner, 30000).isValid()) << "the scanner window was never painted";
    ASSERT_TRUE (helper->isRunning());
    for (const auto window : x->listWindows())
    {
        if (window != scanner)
        {
            EXPECT_NE (x->getWindowPid (window), helper->getPid()) << x->getWindowName (window);
        }
    }
    EXPECT_EQ (windowsTitled ("Orvel v1.3.2").size(), 1u);
    EXPECT_EQ (x->findWindow ("Factory content not found"), 0u);
    const auto shot = captureWindow (scanner);
    ASSERT_TRUE (saveScreenshot (shot, "plugin-scan-helper"));

    // It took up the crash report and cleaned the temporary folder as a normal start does.
    EXPECT_FALSE (earlierReport.exists());
    EXPECT_TRUE (reports.getChildFile ("crash_4242_1700000000.reported.txt").existsAsFile());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.existsAsFile());

    // A single-file scan runs beside both.
    const juce::File mdaBundle ("/usr/lib/lv2/mda.lv2");
    ASSERT_TRUE (mdaBundle.isDirectory()) << "mda-lv2 is installed by scripts/deps.sh";
    {
        const auto scanOutput = work / "scan-file.txt";
        Child scan ({ program, "--scan-file", mdaBundle.getFullPathName().toStdString() },
                    { { "HOME", home.getFullPathName().toStdString() }, { "DISPLAY", xServer->getDisplayName() },
                      { "ORVEL_LOG_DIR", (work / "scan-logs").getFullPathName().toStdString() } },
                    scanOutput);
        EXPECT_EQ (scan.waitForExit (120000), 0) << scanOutput.loadFileAsString();
        EXPECT_TRUE (scanOutput.loadFileAsString().contains ("\n[LV2] found: MDA Piano | ")) << scanOutput.loadFileAsString();
    }

    ASSERT_TRUE (x->sendDeleteRequest (scanner));
    EXPECT_EQ (helper->waitForExit (10000), 0) << (work / "orvel-output.txt").loadFileAsString();
    EXPECT_TRUE (normal->isRunning());

    const auto lines = readLogLines (helperLogs);
    const int initialising = findLine (lines, "Initializing Orvel application");
    const int reported = findLine (lines, "The previous run crashed - report: " + earlierReport.getFullPathName(), initialising);
    const int created = findLine (lines, "Plugin scan helper window created", reported);
    const int shuttingDown = findLine (lines, "Shutting down Orvel", created);
    const int complete = findLine (lines, "Shutdown complete", shuttingDown);
    EXPECT_GE (initialising, 0) << lines.joinIntoString ("\n");
    EXPECT_GT (reported, initialising);
    EXPECT_GT (created, reported);
    EXPECT_GT (shuttingDown, created);
    EXPECT_GT (complete, shuttingDown) << lines.joinIntoString ("\n");
    EXPECT_EQ (findLine (lines, "Main window created"), -1);
    // The helper never starts the audio engine: no device is opened or even tried.
    EXPECT_EQ (findLine (lines, "Audio device"), -1);
    EXPECT_EQ (findLine (lines, "Audio init"), -1);

    ASSERT_TRUE (x->sendDeleteRequest (mainWindow));
    EXPECT_EQ (normal->waitForExit (10000), 0);
    // The normal instance tried a device: it logs the one it opened or that none opened (a JACK
    // server another test started may be there to take it).
    const auto normalLines = readLogLines (logs);
    EXPECT_TRUE (findLine (normalLines, "Audio device: ") >= 0 || findLine (normalLines, "No audio device after initialization!") >= 0)
        << "the normal instance tries its device\n" << normalLines.joinIntoString ("\n");
}

/** Writes the preferences file the program reads at start-up. */
bool writePreferences (const juce::File& file, const UserPreferences& preferences)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (preferences.toXml()->toString());
}

// The start-up shows the welcome dialog from the message loop's first turn, before the main
// window's first frame is drawn, and both go to the display in that order: once that frame is
// there, the windows tell whether the dialog came. The last case shows that it would be there.
TEST_F (OrvelProcessFixture, TheWelcomeDialogStaysAwayWhileTurnedOffOrWhileALaunchFileWaits)
{
    const auto song = writeProject (work / "Waiting.ovi");
    ASSERT_TRUE (song.existsAsFile());
    struct Case
    {
        const char* name;
        bool welcomeShown, launchFile;
        std::string title;
        size_t welcomes;
    };
    const std::vector<Case> cases { { "turned off", true, false, "Orvel v1.3.2", 0 },
                                    { "a launch file waits", false, true, "Orvel v1.3.2 - Waiting", 0 },
                                    { "neither", false, false, "Orvel v1.3.2", 1 } };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        UserPreferences preferences;
        preferences.welcomeShown = c.welcomeShown;
        ASSERT_TRUE (writePreferences (welcomeOffPreferences(), preferences)) << c.name;
        const auto caseLogs = work / ("logs-" + juce::String ((int) i));
        std::vector<std::string> arguments;
        if (c.launchFile)
            arguments.push_back (song.getFullPathName().toStdString());
        auto orvel = startOrvel (arguments, caseLogs);

        const auto window = waitForWindow (c.title, 60000);
        ASSERT_NE (window, 0u) << c.name << ": " << windowTitles() << "\n" << (work / "orvel-output.txt").loadFileAsString();
        // Painted: a point of the canvas well away from where the dialog is centred (the window's
        // own pixels under a dialog read black) no longer shows the server's black.
        const auto painted = [&]
        {
            const auto image = captureWindow (window);
            return image.isValid()
                && image.getPixelAt (image.getWidth() / 4, image.getHeight() / 4).getARGB() != juce::Colours::black.getARGB();
        };
        ASSERT_TRUE (waitFor (painted, 30000)) << c.name << ": the window was never painted";
        EXPECT_EQ (windowsTitled ("Welcome").size(), c.welcomes) << c.name << ": " << windowTitles();

        if (const auto welcome = x->findWindow ("Welcome"); welcome != 0)
        {
            ASSERT_TRUE (x->sendDeleteRequest (welcome));
            EXPECT_TRUE (waitFor ([&] { return x->findWindow ("Welcome") == 0; }, 10000)) << windowTitles();
        }
        ASSERT_TRUE (x->sendDeleteRequest (window));
        EXPECT_EQ (orvel->waitForExit (15000), 0) << c.name << ": " << windowTitles();
    }
}

// A rebinding in the saved preferences holds from one start of the program to the next: Quit
// moved from Ctrl+Q to Ctrl+J. The first start quits on the new key and writes its preferences
// as it ends; in the second, the old key quits nothing and the new one quits (asking first, as a
// change is unsaved).
TEST_F (OrvelProcessFixture, ASavedRebindingHoldsWhenTheProgramStartsAgain)
{
    ASSERT_TRUE (x->hasTestExtension());
    constexpr unsigned long keyControl = 0xffe3;
    KeyboardShortcutManager shortcuts;
    shortcuts.setKeyPressForCommand ("quit", juce::KeyPress ('j', juce::ModifierKeys::ctrlModifier, 0));
    UserPreferences preferences;
    preferences.welcomeShown = true;
    preferences.keyboardShortcuts = shortcuts.toValueTree();
    ASSERT_TRUE (writePreferences (welcomeOffPreferences(), preferences));


    std::unique_ptr<Child> first;
    int wx = 0, wy = 0;
    startAndPoint (logs, first, wx, wy, true);
    typeKeys (*x, { keyControl }, { 'j' });
    ASSERT_EQ (first->waitForExit (15000), 0) << "Ctrl+J quits: " << windowTitles();
    ASSERT_TRUE (welcomeOffPreferences().loadFileAsString().contains ("KeyboardShortcuts"));

    std::unique_ptr<Child> second;
    startAndPoint (work / "second-logs", second, wx, wy, true);
    // The old key, then a tempo change with the wheel on the transport bar's tempo display
    // (389..444 from the left). The program handles them in order: once the title shows the
    // change, Ctrl+Q has been handled, and the program runs on.
    typeKeys (*x, { keyControl }, { 'q' });
    ASSERT_TRUE (x->fakePointerMove (wx + 415, wy + 1000 - 30));
    x->fakeButton (4, true);
    x->fakeButton (4, false);
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 *", 10000), 0u) << "Ctrl+Q still quits: " << windowTitles();
    EXPECT_TRUE (second->isRunning());
    EXPECT_EQ (x->findWindow ("Discard This Session?"), 0u);

    // The new key runs Quit, which asks about the unsaved change.
    typeKeys (*x, { keyControl }, { 'j' });
    EXPECT_NE (waitForWindow ("Discard This Session?", 15000), 0u) << windowTitles();
    EXPECT_TRUE (second->isRunning());
}

//==============================================================================
// A project's sound across restarts and machines.

/** The loudest sample of a WAV file, -1 when it cannot be read. */
float peakOfAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return -1.0f;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

/** A rising line into the installed mda JX10 into the Mixer, saved by the program's own code.
    Empty when JX10 is not there or did not load. */
juce::File writeJx10Song (const juce::File& file)
{
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    if (! jx10)
        return {};
    OrvelProject project (env.engine);
    project.openPluginEditor = [] (engine::Plugin&) {};
    project.ensureMasterTrack();
    auto* line = project.addNode (makeRisingLine());
    auto* synth = project.loadPluginAsNode (jx10->name, "LV2");
    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    auto* mix = project.addNode (std::move (mixer));
    auto* hosted = synth != nullptr ? dynamic_cast<engine::ExternalPlugin*> (synth->getPlugin()) : nullptr;
    if (hosted == nullptr || ! engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 20000))
        return {};
    project.addConnection (line, 0, synth, 0);
    project.addConnection (synth, 0, mix, 0);
    return project.saveToFile (file) ? file : juce::File();
}

/** The lines of every log file in the folder (a program that scans writes one, its scan
    workers theirs, the headless export its "orvel-export_" file), file by file. */
juce::StringArray readAllLogLines (const juce::File& logFolder)
{
    juce::StringArray lines;
    for (const auto& log : logFolder.findChildFiles (juce::File::findFiles, false, "orvel*.log"))
        lines.addLines (log.loadFileAsString());
    return lines;
}

/** The log lines in the folder that contain the text. */
int countLines (const juce::File& logFolder, const juce::String& text)
{
    int n = 0;
    for (const auto& line : readAllLogLines (logFolder))
        n += line.contains (text) ? 1 : 0;
    return n;
}

// With a window manager: a project whose LV2 instrument is not in the (new) list of scanned
// plug-ins says so and offers a scan; the scan's folder window comes up in front, drawn, and
// the instrument loads. The list is on disk from then on: killed right after, the program
// exports the project with its instrument and opens it again without a word of anything missing.
TEST_F (OrvelProcessFixture, TheScannedPluginListSurvivesARestartAndTheProjectSoundsAgain)
{
    ASSERT_TRUE (x->hasTestExtension());
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/mda.lv2").isDirectory()) << "mda-lv2 is installed by scripts/deps.sh";
    ASSERT_TRUE (startWindowManager()) << "openbox is installed by scripts/deps.sh";
    constexpr unsigned long keyReturn = 0xff0d;

    const auto song = writeJx10Song (work / "Synth Song.ovi");
    ASSERT_TRUE (song.existsAsFile());
    // The folder the scan offers: only the mda bundle, so the scan takes seconds.
    const auto lv2 = work / "lv2";
    ASSERT_TRUE (lv2.createDirectory());
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/mda.lv2").createSymbolicLink (lv2.getChildFile ("mda.lv2"), true));
    {
        const ScopedEnv sameHome ("HOME", home.getFullPathName());
        OrvelPropertyStorage storage;
        storage.getPropertiesFile().setValue ("lastPluginScanPath_LV2", lv2.getFullPathName());
        storage.saveIfNeeded();
    }
    const auto listFile = home.getChildFile (".config/Orvel/KnownPlugins.xml");
    ASSERT_FALSE (listFile.exists());

    auto first = startOrvel ({ song.getFullPathName().toStdString() }, logs);
    ASSERT_NE (waitForWindow ("Orvel v1.3.2 - Synth Song", 60000), 0u) << windowTitles();
    const auto offer = waitForWindow ("Scan for Plug-ins?", 30000);
    ASSERT_NE (offer, 0u) << windowTitles() << "\n" << readAllLogLines (logs).joinIntoString ("\n");
    EXPECT_GE (countLines (logs, "Loaded: Synth Song.ovi: plug-in not found: MDA JX10"), 1) << readAllLogLines (logs).joinIntoString ("\n");
    ASSERT_TRUE (waitForPaintedFrame (offer, 30000).isValid()) << "the offer was never painted";
    EXPECT_EQ (frontWindowOf (*first), offer) << "the offer is in front: " << windowTitles();
    int ox = 0, oy = 0, ow = 0, oh = 0;
    ASSERT_TRUE (x->getWindowBounds (offer, ox, oy, ow, oh));
    ASSERT_TRUE (x->fakePointerMove (ox + ow / 2, oy + 10));
    typeKeys (*x, {}, { keyReturn });   // "Scan for Plugins"

    // The scan of the LV2 folders starts at once; its folder window is in front and drawn.
    const auto folders = waitForWindow ("Select folders to scan...", 30000);
    ASSERT_NE (folders, 0u) << windowTitles();
    const auto drawn = waitForPaintedFrame (folders, 30000);
    ASSERT_TRUE (drawn.isValid()) << "the folder window was never painted";
    saveScreenshot (captureWindow (x->getRootWindow()), "scan-folders-in-front");
    ASSERT_TRUE (waitFor ([&] { return frontWindowOf (*first) == folders; }, 10000)) << "the folder window is in front: " << windowTitles();
    int fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_TRUE (x->getWindowBounds (folders, fx, fy, fw, fh));
    ASSERT_TRUE (x->fakePointerMove (fx + fw / 2, fy + 10));
    typeKeys (*x, {}, { keyReturn });   // "Scan"

    // Found: the list is written and the node loads its instrument.
    ASSERT_TRUE (waitFor ([&] { return countLines (logs, "scanned plug-ins to " + listFile.getFullPathName()) > 0; }, 60000))
        << readAllLogLines (logs).joinIntoString ("\n");
    EXPECT_TRUE (waitFor ([&] { return countLines (logs, "Loading the hosted plug-in of 'MDA JX10' now that 'MDA JX10' is known") > 0; }, 30000))
        << readAllLogLines (logs).joinIntoString ("\n");
    // A scan saves the list at quiet moments: an early save may hold only part of the bundle.
    ASSERT_TRUE (waitFor ([&] { return listFile.loadFileAsString().contains ("MDA JX10"); }, 30000))
        << readAllLogLines (logs).joinIntoString ("\n");
    ASSERT_TRUE (first->sendSignal (SIGKILL));
    first->waitForExit (10000);

    // The next start exports the project with its instrument.
    const auto out = work / "Synth Song.wav";
    {
        const auto exportLogs = work / "export-logs";
        auto exporting = startOrvel ({ "--export", song.getFullPathName().toStdString(), out.getFullPathName().toStdString(), "--bars", "2" },
                                     exportLogs);
        ASSERT_EQ (exporting->waitForExit (120000), 0) << (work / "orvel-output.txt").loadFileAsString();
        EXPECT_GE (countLines (exportLogs, "scanned plug-ins from " + listFile.getFullPathName()), 1);
    }
    EXPECT_GT (peakOfAudioFile (out), 0.01f) << "the export plays the instrument";

    // And opens it in the window with nothing missing: no offer, no word of it.
    const auto thirdLogs = work / "third-logs";
    auto third = startOrvel ({ song.getFullPathName().toStdString() }, thirdLogs);
    const auto window = waitForWindow ("Orvel v1.3.2 - Synth Song", 60000);
    ASSERT_NE (window, 0u) << windowTitles();
    ASSERT_TRUE (waitFor ([&] { return countLines (thirdLogs, "Loaded project: " + song.getFullPathName()) > 0; }, 30000));
    ASSERT_TRUE (waitForPaintedFrame (window, 30000).isValid());
    EXPECT_EQ (countLines (thirdLogs, "not in the list of known plug-ins"), 0) << readAllLogLines (thirdLogs).joinIntoString ("\n");
    EXPECT_EQ (x->findWindow ("Scan for Plug-ins?"), 0u) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (window));
    EXPECT_EQ (third->waitForExit (15000), 0) << windowTitles();
}

// A project saved with the sample store of one machine, opened on another (another home folder
// and sample store): it opens, names the Waveform that cannot sound and says where its audio
// went missing; with the store's entries brought along it opens complete.
TEST_F (OrvelProcessFixture, AProjectOpenedWithAnotherSampleStoreNamesItsSilentNodes)
{
    const auto storeA = work / "store-a";
    const auto storeB = work / "store-b";
    const auto song = work / "Loops.ovi";
    {
        const ScopedEnv store ("ORVEL_SAMPLE_STORE_DIR", storeA.getFullPathName());
        ProjectEngine env;
        registerOwnPluginTypes (env.engine.getPluginManager());
        OrvelProject project (env.engine);
        project.ensureMasterTrack();
        const auto loop = work / "Drum Loop.wav";
        ASSERT_TRUE (engine::test::writeSineFile (loop, 44100.0, 220.0, 1.0));
        auto waveform = std::make_unique<Waveform>();
        waveform->loadAudioFile (loop);
        ASSERT_TRUE (waveform->sample.storedFile.existsAsFile());
        waveform->name = "Drum Loop";
        waveform->posX = 200.0f;
        waveform->posY = 240.0f;
        auto* node = project.addNode (std::move (waveform));
        project.wireUpWaveform (node);
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = "Mixer";
        mixer->posX = 560.0f;
        mixer->posY = 240.0f;
        project.addConnection (node, 0, project.addNode (std::move (mixer)), 0);
        ASSERT_TRUE (project.saveToFile (song));
    }
    ASSERT_EQ (storeA.findChildFiles (juce::File::findFiles, false).size(), 1);

    // Another machine: a home folder and a sample store of its own.
    const auto otherHome = work / "other-home";
    ASSERT_TRUE (otherHome.getChildFile (".config/Orvel").createDirectory());
    ASSERT_TRUE (welcomeOffPreferences().copyFileTo (otherHome.getChildFile (".config/Orvel/preferences.xml")));
    const std::map<std::string, std::string> elsewhere { { "HOME", otherHome.getFullPathName().toStdString() },
                                                         { "ORVEL_SAMPLE_STORE_DIR", storeB.getFullPathName().toStdString() } };
    auto opened = startOrvel ({ song.getFullPathName().toStdString() }, logs, elsewhere);
    const auto window = waitForWindow ("Orvel v1.3.2 - Loops", 60000);
    ASSERT_NE (window, 0u) << windowTitles() << (work / "orvel-output.txt").loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return countLines (logs, "Loaded: Loops.ovi: audio missing: Drum Loop") > 0; }, 30000))
        << readAllLogLines (logs).joinIntoString ("\n");
    ASSERT_TRUE (waitForPaintedFrame (window, 30000).isValid());
    saveScreenshot (captureWindow (window), "missing-audio-elsewhere");
    ASSERT_TRUE (x->sendDeleteRequest (window));
    EXPECT_EQ (opened->waitForExit (15000), 0) << windowTitles();

    // The store's entries brought along: nothing is missing.
    for (const auto& entry : storeA.findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (entry.copyFileTo (storeB.getChildFile (entry.getFileName())));
    const auto againLogs = work / "again-logs";
    auto again = startOrvel ({ song.getFullPathName().toStdString() }, againLogs, elsewhere);
    const auto reopened = waitForWindow ("Orvel v1.3.2 - Loops", 60000);
    ASSERT_NE (reopened, 0u) << windowTitles();
    ASSERT_TRUE (waitFor ([&] { return countLines (againLogs, "Loaded project: " + song.getFullPathName()) > 0; }, 30000));
    EXPECT_EQ (countLines (againLogs, "audio missing"), 0) << readAllLogLines (againLogs).joinIntoString ("\n");
    EXPECT_EQ (countLines (againLogs, "could not be restored"), 0);
    ASSERT_TRUE (x->sendDeleteRequest (reopened));
    EXPECT_EQ (again->waitForExit (15000), 0) << windowTitles();
}

/** Clicks the last button of a message box (its rightmost one) where the box shows it: the
    lowest band of light pixels (the button's label and outline) in the box's right half. */
bool clickRightmostButton (const X11Session& x, unsigned long window, const juce::Image& image)
{
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (! image.isValid() || ! x.getWindowBounds (window, wx, wy, ww, wh))
        return false;
    const auto light = [&image] (int px, int py) { return image.getPixelAt (px, py).getPerceivedBrightness() > 0.6f; };
    for (int py = image.getHeight() - 4; py > image.getHeight() / 2; --py)
    {
        int sum = 0, count = 0;
        for (int px = image.getWidth() / 2; px < image.getWidth() - 4; ++px)
            if (light (px, py))
            {
                sum += px;
                ++count;
            }
        if (count >= 3)
        {
            // The middle of the band: a few rows above its lowest light row.
            if (! x.fakePointerMove (wx + sum / count, wy + py - 6))
                return false;
            x.fakeButton (1, true);
            x.fakeButton (1, false);
            return true;
        }
    }
    return false;
}

// After a crash on a first start, with a window manager: the restore question is the window in
// front and takes a click on its button; the welcome comes only once it is answered.
TEST_F (OrvelProcessFixture, TheRestoreQuestionIsInFrontAndAnsweredBeforeTheWelcomeShows)
{
    ASSERT_TRUE (x->hasTestExtension());
    ASSERT_TRUE (startWindowManager()) << "openbox is installed by scripts/deps.sh";
    ASSERT_TRUE (welcomeOffPreferences().deleteFile());   // a first start: the welcome is due

    // Unsaved work an earlier run left behind.
    const auto copy = home.getChildFile (".config/Orvel/recovery/untitled.ovi.recovery");
    {
        ProjectEngine env;
        OrvelProject project (env.engine);
        auto pattern = makeRisingLine();
        pattern->name = "Unsaved Line";
        project.addNode (std::move (pattern));
        auto tree = project.saveToFileTree();
        tree.setProperty ("orvelRecoveryOf", "", nullptr);
        ASSERT_TRUE (copy.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeXmlDurably (copy, tree));
    }

    auto orvel = startOrvel ({}, logs);
    const auto main = waitForWindow ("Orvel v1.3.2", 60000);
    ASSERT_NE (main, 0u) << windowTitles();
    const auto question = waitForWindow ("Restore Unsaved Work?", 30000);
    ASSERT_NE (question, 0u) << windowTitles();
    const auto shown = waitForPaintedFrame (question, 30000);
    ASSERT_TRUE (shown.isValid()) << "the question was never painted";
    // The main window drawn too (a corner of it: the question covers its middle).
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto image = captureWindow (main);
                              return image.isValid()
                                  && image.getPixelAt (image.getWidth() / 4, image.getHeight() / 4).getARGB() != juce::Colours::black.getARGB();
                          },
                          30000));
    saveScreenshot (captureWindow (x->getRootWindow()), "restore-question-in-front");
    EXPECT_EQ (frontWindowOf (*orvel), question) << windowTitles();
    EXPECT_EQ (x->findWindow ("Welcome"), 0u) << "the welcome waits for the answer: " << windowTitles();

    ASSERT_TRUE (clickRightmostButton (*x, question, shown));   // "Discard"
    ASSERT_TRUE (waitFor ([&] { return countLines (logs, "Recovery copy declined and deleted: " + copy.getFullPathName()) > 0; }, 15000))
        << readAllLogLines (logs).joinIntoString ("\n");
    EXPECT_FALSE (copy.exists());

    const auto welcome = waitForWindow ("Welcome", 30000);
    ASSERT_NE (welcome, 0u) << windowTitles();
    ASSERT_TRUE (waitForPaintedFrame (welcome, 30000).isValid()) << "the welcome was never painted";
    EXPECT_TRUE (waitFor ([&] { return frontWindowOf (*orvel) == welcome; }, 10000)) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (welcome));
    EXPECT_TRUE (waitFor ([&] { return x->findWindow ("Welcome") == 0; }, 10000)) << windowTitles();
    ASSERT_TRUE (x->sendDeleteRequest (main));
    EXPECT_EQ (orvel->waitForExit (15000), 0) << windowTitles();
}

#endif

} // namespace orvel::test::orvelProcessTest
