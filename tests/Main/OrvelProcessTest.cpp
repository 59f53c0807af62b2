#include "TestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "core/project/ProjectTestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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
    }

    ~Child()
    {
        if (pid > 0 && ! finished)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool started() const noexcept { return pid > 0; }

    /** Waits for the end; the exit code, or -1 when it did not end in time or not normally. */
    int waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! finished && juce::Time::getMillisecondCounterHiRes() < end)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                finished = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                break;
            }
            juce::Thread::sleep (20);
        }
        return finished ? exitCode : -1;
    }

    bool isRunning()
    {
        return ! finished && waitForExit (0) == -1 && ! finished;
    }

private:
    pid_t pid = -1;
    bool finished = false;
    int exitCode = -1;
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
            if (juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists() || juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
                continue;
            displayName = ":" + std::to_string (n);
            server = std::make_unique<Child> (std::vector<std::string> { "/usr/bin/Xvfb", displayName, "-screen", "0", "1778x1112x24",
                                                                          "-nolisten", "tcp", "-noreset" },
                                              std::map<std::string, std::string> {}, folder.getChildFile ("xvfb.txt"));
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (n));
            if (waitFor ([&socket] { return socket.exists(); }, 10000))
                return;
            server.reset();
        }
        displayName.clear();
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
        xServer = std::make_unique<OwnXServer> (work.get());
        ASSERT_TRUE (xServer->isRunning()) << "Xvfb could not be started";
        x = std::make_unique<X11Session> (xServer->getDisplayName());
        ASSERT_TRUE (x->isOpen());
    }

    void TearDown() override
    {
        x.reset();
        xServer.reset();
    }

    std::unique_ptr<Child> startOrvel (const std::vector<std::string>& arguments, const juce::File& logFolder)
    {
        std::vector<std::string> args { ORVEL_APP_EXECUTABLE };
        args.insert (args.end(), arguments.begin(), arguments.end());
        return std::make_unique<Child> (args,
                                        std::map<std::string, std::string> {
                                            { "HOME", home.getFullPathName().toStdString() },
                                            { "DISPLAY", xServer->getDisplayName() },
                                            { "ORVEL_LOG_DIR", logFolder.getFullPathName().toStdString() },
                                            { "ORVEL_RESOURCES_DIR", resources.getFullPathName().toStdString() } },
                                        work / "orvel-output.txt");
    }

    unsigned long waitForWindow (const std::string& title, int timeoutMs)
    {
        unsigned long window = 0;
        waitFor ([&] { return (window = x->findWindow (title)) != 0; }, timeoutMs);
        return window;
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

    // Let it paint: on a loaded machine the first frame can take a while.
    std::vector<std::uint8_t> rgb;
    const auto centre = (static_cast<size_t> (height / 2) * static_cast<size_t> (width) + static_cast<size_t> (width / 2)) * 3;
    waitFor ([&] { return x->capture (window, width, height, rgb) && rgb.size() > centre + 2
                          && (rgb[centre] != 0 || rgb[centre + 1] != 0 || rgb[centre + 2] != 0); }, 10000);
    ASSERT_TRUE (x->capture (window, width, height, rgb));
    juce::Image image (juce::Image::RGB, width, height, false);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
        {
            const auto i = (static_cast<size_t> (py) * static_cast<size_t> (width) + static_cast<size_t> (px)) * 3;
            image.setPixelAt (px, py, juce::Colour (rgb[i], rgb[i + 1], rgb[i + 2]));
        }
    screenshotFolder().createDirectory();
    const auto shot = screenshotFolder().getChildFile ("main-window.png");
    shot.deleteFile();
    {
        juce::FileOutputStream out (shot);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    // The window shows the program's background, not the server's black.
    EXPECT_NE (image.getPixelAt (width / 2, height / 2).getARGB(), juce::Colours::black.getARGB());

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
    EXPECT_EQ (first->waitForExit (10000), 0);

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
    EXPECT_EQ (first->waitForExit (10000), 0);

    const auto lines = readLogLines (logs);
    EXPECT_GE (findLine (lines, "Ignoring duplicate open of the launch file: " + saved.getFullPathName()), 0)
        << lines.joinIntoString ("\n");
    EXPECT_EQ (findLine (lines, "Opening project from command line:"), -1);
}

#endif

} // namespace orvel::test::orvelProcessTest
