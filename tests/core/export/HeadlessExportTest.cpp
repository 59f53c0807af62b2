// The program's command line: "--help" names the options, a start without a display says so,
// the "--export" role reads its arguments strictly (an unknown one gets the help text and exit
// code 2), every factory demo project exports into a non-silent file of the expected length, a
// song exports with --song, nodes that could not be restored stop the export unless allowed,
// bad input or a write that cannot finish ends with a non-zero exit code, its reason printed once
// and no file, and the role's logs never push the window's out of the Logs folder.

#include "TestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "core/export/HeadlessExport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/ProjectTestSupport.h"
#include "base/FactoryResources.h"
#include "base/Logger.h"
#include "core/export/ExportTestSupport.h"
#include "core/export/SongExportSupport.h"
#include "composition/nodes/samples/Waveform.h"
#include "engine/media/MediaTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace orvel::test::headlessExportTest
{
namespace
{

// The path is fixed when the tests are built. The tests start this program as a separate process
// and judge it by its exit code, its output and the files it leaves.
juce::File appBinary()
{
    return juce::File (ORVEL_APP_BINARY);
}

juce::Array<juce::File> demoProjects()
{
    // The demo projects are looked up beside the binary, not in the source tree, so the tests
    // export the same copies that lie next to the program.
    const auto content = appBinary().getParentDirectory().getChildFile ("OrvelResources").getChildFile ("demo_projects");
    auto files = content.findChildFiles (juce::File::findFiles, false, "*.ovi");
    // The order of a directory listing is not defined. Sorting makes demos[0] the same project on
    // each machine.
    files.sort();
    return files;
}

// Gives each test a home, a runtime folder and an output folder of its own, so that the started
// program keeps away from the user's files. The output folder starts empty, which lets a test
// prove "no file" by listing it.
struct HeadlessExportCommandLine : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime, out;

    ProcessResult exportWith (const std::vector<std::string>& arguments, std::map<std::string, std::string> env = {})
    {
        // The role's option has to come before the project and the target, so it is put at the
        // front here.
        std::vector<std::string> all { "--export" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        return run (all, std::move (env));
    }

    ProcessResult run (const std::vector<std::string>& arguments, std::map<std::string, std::string> env = {},
                       const std::vector<std::string>& unset = {})
    {
        // The program's own path is the first element, as runProcess expects the whole command
        // line.
        std::vector<std::string> all { appBinary().getFullPathName().toStdString() };
        all.insert (all.end(), arguments.begin(), arguments.end());
        // emplace leaves an existing entry alone, so a HOME or XDG_RUNTIME_DIR passed by the
        // caller wins over these.
        env.emplace ("HOME", home.home.get().getFullPathName().toStdString());
        env.emplace ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString());
        return runProcess (all, env, unset);
    }

};

// Counts matches that do not overlap, as each search starts behind the last match: "aaaa" holds
// "aa" twice. The part must not be empty, or the search would never move on.
int occurrences (const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

/** A project saved with a song of two sections (see SongExportProject). */
struct SongOnTheCommandLine : SongExportProject
{
    // The test base class leaves TestBody pure virtual. This empty one allows the fixture to be
    // created as a plain object inside another test.
    void TestBody() override {}
};

} // namespace

TEST (HeadlessExportArguments, AreReadStrictly)
{
    TempFolder folder;
    const auto project = (folder / "p.ovi");
    // The content is no real project. Parsing the arguments asks only whether the file exists, and
    // nothing is loaded here.
    ASSERT_TRUE (project.replaceWithText ("x"));
    const auto p = project.getFullPathName();
    const auto o = (folder / "o.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* error;   // empty: accepted
    };
    // The refused rows each carry one mistake, so the expected piece of text shows which rule
    // caught it. The bad extension and the missing project are found while parsing, before any
    // engine is needed.
    const std::vector<Case> cases {
        { { "--export", p, o }, "" },
        { { "--export", p, o, "--bars", "8", "--rate", "48" }, "" },
        { { "--export", p }, "Usage" },
        { { "--export", p, o, "--bars" }, "needs a value" },
        { { "--export", p, o, "--bars", "-2" }, "whole number" },
        { { "--export", p, o, "--bars", "2.5" }, "whole number" },
        { { "--export", p, o, "--rate", "fast" }, "sample rate" },
        { { "--export", p, o, "--format", "ogg" }, "--format" },
        { { "--export", p, o, "--loud" }, "Unknown option" },
        { { "--export", p, (folder / "o.ogg").getFullPathName() }, "extension" },
        { { "--export", (folder / "none.ovi").getFullPathName(), o }, "does not exist" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        HeadlessExport::Request request;
        const auto error = HeadlessExport::parse (c.arguments, request);
        if (juce::String (c.error).isEmpty())
            EXPECT_TRUE (error.isEmpty()) << error;
        else
            EXPECT_TRUE (error.contains (c.error)) << error;
    }

    HeadlessExport::Request request;
    // The rate may be given in kHz: 96 becomes 96000 Hz below, while other tests here pass 48000
    // directly.
    ASSERT_TRUE (HeadlessExport::parse ({ "--export", p, o, "--bars", "8", "--rate", "96" }, request).isEmpty());
    EXPECT_EQ (request.options.range, ProjectAudioExport::Range::bars);
    EXPECT_EQ (request.options.bars, 8);
    EXPECT_EQ (request.options.sampleRate, 96000.0);
    // Without --format the target's extension decides: .wav means 24-bit WAV, and .flac means
    // FLAC.
    EXPECT_EQ (request.options.format, ProjectAudioExport::Format::wav24);
    // The same request is used again on purpose of the last check: it still holds the bars range
    // from above, and parsing without --bars must set it back to the loop.
    ASSERT_TRUE (HeadlessExport::parse ({ "--export", p, (folder / "o.flac").getFullPathName() }, request).isEmpty());
    EXPECT_EQ (request.options.format, ProjectAudioExport::Format::flac);
    EXPECT_EQ (request.options.range, ProjectAudioExport::Range::loop);
}

TEST_F (HeadlessExportCommandLine, EveryFactoryDemoExportsANonSilentFileOfTheExpectedLength)
{
    const auto demos = demoProjects();
    // The number is exact, and the file count at the end of the test relies on it.
    ASSERT_EQ (demos.size(), 4);
    // This engine does not export. It loads each demo only to learn its tempo, from which the
    // expected length follows.
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    for (const auto& demo : demos)
    {
        SCOPED_TRACE (demo.getFileName().toStdString());
        const auto target = out / (demo.getFileNameWithoutExtension() + ".wav");
        const auto result = exportWith ({ demo.getFullPathName().toStdString(), target.getFullPathName().toStdString(),
                                          "--bars", "2", "--rate", "48000" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (juce::String (result.out).contains ("Exported " + target.getFileName())) << result.out;

        OrvelProject project (env.engine);
        ASSERT_TRUE (project.loadFromFile (demo));
        // Two bars of four beats, in samples. At 120 BPM that is 8 * 0.5 s = 4 s, or 192000
        // samples.
        const double body = 2.0 * 4.0 * 60.0 / project.getTempo() * 48000.0;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        // The two bars whole, then at most the 2 s tail (cut once quiet).
        EXPECT_GE ((double) reader->lengthInSamples, std::round (body));
        EXPECT_LE ((double) reader->lengthInSamples, std::round (body) + 2.0 * 48000.0);
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        // Only the two bars are measured, since a fading tail would lower the average. The length
        // check above makes sure that this range lies within the buffer, provided the file is no
        // shorter than the body.
        EXPECT_GT (audio.getRMSLevel (0, 0, (int) body), 0.01f) << "non-silent";
        EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);
    }
    EXPECT_EQ (out.get().findChildFiles (juce::File::findFiles, false, "*").size(), 4) << "no temporary file is left";
}

TEST_F (HeadlessExportCommandLine, BadInputEndsWithAMessageAndNoFile)
{
    const auto demos = demoProjects();
    ASSERT_FALSE (demos.isEmpty());
    const auto demo = demos[0].getFullPathName().toStdString();
    const auto wav = (out / "bad.wav").getFullPathName().toStdString();
    struct Case
    {
        std::vector<std::string> arguments;
        const char* said;
    };
    // The bar counts lie on both sides of the allowed 1 to 1000. MP3 has no 96 kHz sample rate, so
    // that pair is refused although each value is fine with another partner. The last row asks a
    // demo without a song for its song.
    const std::vector<Case> cases {
        { { demo, wav, "--bars", "0" }, "bars" },
        { { demo, wav, "--bars", "100000" }, "bars" },
        { { demo, (out / "bad.mp3").getFullPathName().toStdString(), "--rate", "96000" }, "MP3" },
        { { demo, (out / "missing").getChildFile ("bad.wav").getFullPathName().toStdString() }, "does not exist" },
        { { demo }, "Usage" },
        { { demo, wav, "--song" }, "no song" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        const auto result = exportWith (c.arguments);
        // The exact code is left open because the rows fail at different stages: unreadable
        // arguments end with 2, a refused export with 1.
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (juce::String (result.err).contains (c.said)) << result.err;
    }
    // Directories are listed as well, so the "missing" folder must not have been created for the
    // export either.
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

TEST_F (HeadlessExportCommandLine, HelpNamesTheOptionsAndAnUnknownOneGetsItWithExitCodeTwo)
{
    const auto help = run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.err;
    for (const char* option : { "--export", "--bars", "--song", "--rate", "--format", "--allow-missing", "--scan-file",
                                "--plugin-scan-helper" })
        EXPECT_TRUE (juce::String (help.out).contains (option)) << option;
    // The search is case-sensitive, so the option "--plugin-scan-helper" required above does not
    // match it.
    EXPECT_FALSE (juce::String (help.out).contains ("PluginScan")) << "the worker's own role is not for users";

    const auto demos = demoProjects();
    ASSERT_FALSE (demos.isEmpty());
    const auto unknown = exportWith ({ demos[0].getFullPathName().toStdString(), (out / "x.wav").getFullPathName().toStdString(), "--loud" });
    // Code 2 marks a command line that was not understood; an export that was understood but
    // failed ends with 1.
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (juce::String (unknown.err).contains ("Unknown option '--loud'")) << unknown.err;
    EXPECT_TRUE (juce::String (unknown.err).contains ("--allow-missing")) << "with the help text";
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

TEST_F (HeadlessExportCommandLine, WithoutADisplayTheProgramSaysSoAndExits)
{
    // Without DISPLAY the framework tries ":0", which another user of the machine may have: the
    // display named here is one no server listens on.
    const std::map<std::string, std::string> unreachable { { "DISPLAY", ":65521" } };
    // The empty list is a start without arguments. The scan helper needs a display too and must
    // end in the same way.
    for (const auto& arguments : { std::vector<std::string> {}, std::vector<std::string> { "--plugin-scan-helper" } })
    {
        SCOPED_TRACE (arguments.empty() ? "a normal start" : arguments[0]);
        const auto result = run (arguments, unreachable);
        // A signal other than 0 would mean that the process was killed instead of leaving by
        // itself.
        EXPECT_EQ (result.signal, 0) << "no crash";
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (juce::String (result.err).contains ("no display: set DISPLAY or use --export")) << result.err;
    }
}

TEST_F (HeadlessExportCommandLine, AFailedExportPrintsItsReasonOnceAndKeepsItsOwnLogs)
{
    // Ten sessions of the window, two hours old, fill the Logs folder.
    TempFolder logs;
    const auto logsFolder = [&logs] { return logs.get(); };
    const std::map<std::string, std::string> logDir { { "ORVEL_LOG_DIR", logs.get().getFullPathName().toStdString() } };
    // The age makes these the oldest files in the folder, the first to go if the export's own logs
    // counted towards the same limit.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    for (int i = 0; i < Logger::keptLogFiles; ++i)
    {
        // For i = 3 the name is orvel_20200101_000003_1_abcd.log, which the pattern for the
        // window's logs below matches.
        auto f = logsFolder().getChildFile (juce::String::formatted ("orvel_20200101_0000%02d_1_abcd.log", i));
        ASSERT_TRUE (f.replaceWithText ("a session of the window"));
        f.setLastModificationTime (old);
    }

    const auto demos = demoProjects();
    ASSERT_FALSE (demos.isEmpty());
    // Each run is a new process with its own log, which gives the three files expected at the end.
    // Zero bars fail quickly, so nothing is rendered.
    for (int run = 0; run < 3; ++run)
    {
        const auto result = exportWith ({ demos[0].getFullPathName().toStdString(), (out / "x.wav").getFullPathName().toStdString(),
                                          "--bars", "0" },
                                        logDir);
        EXPECT_EQ (result.exitCode, 1);
        // The reason also goes to the log, so a logger that echoed to the error output would print
        // it a second time.
        EXPECT_EQ (occurrences (result.err, "Choose between 1 and 1000 bars"), 1) << result.err;
        EXPECT_TRUE (result.out.empty()) << result.out;
    }
    // The count must be exact: a smaller one means that a window log was deleted, a larger one
    // that an export log was named like them.
    EXPECT_EQ (logsFolder().findChildFiles (juce::File::findFiles, false, "orvel_*.log").size(), Logger::keptLogFiles)
        << "the window's logs stay";
    const auto own = logsFolder().findChildFiles (juce::File::findFiles, false, juce::String (Logger::exportFilePrefix) + "_*.log");
    ASSERT_EQ (own.size(), 3);
    EXPECT_TRUE (own[0].loadFileAsString().contains ("Export failed: Choose between 1 and 1000 bars")) << "the reason is in its log";
}

TEST_F (HeadlessExportCommandLine, NodesThatCouldNotBeRestoredStopTheExportUnlessAllowed)
{
    // The project is saved with its Waveform's audio in one sample store and exported with another.
    TempFolder storeA, storeB, files;
    const auto project = files / "gone.ovi";
    {
        // This sets the store for the test's own process, where the project is saved. It is
        // declared before the engine, so it outlives it, and it ends with the block. The exports
        // below get their store through the environment passed to them.
        const ScopedEnv store ("ORVEL_SAMPLE_STORE_DIR", storeA.get().getFullPathName());
        ProjectEngine env;
        registerOwnPluginTypes (env.engine.getPluginManager());
        OrvelProject p (env.engine);
        ASSERT_TRUE (p.loadFromFile (demoProjects()[0]));
        p.reconnectNodesAfterLoad();
        const auto sine = files / "sine.wav";
        ASSERT_TRUE (engine::test::writeSineFile (sine, 48000.0, 440.0, 1.0));
        // The project takes ownership of the node and hands back a plain pointer, which stays
        // usable while the node is in the project.
        auto* waveform = static_cast<Waveform*> (p.addNode (std::make_unique<Waveform>()));
        waveform->loadAudioFile (sine);
        // The node's name is what the error message must show, so it is one that no demo node is
        // likely to share.
        waveform->name = "Loop Gone";
        ASSERT_TRUE (p.saveToFile (project));
    }
    // The second store is empty. The project file itself is intact, so the missing audio is the
    // only thing that separates this export from a good one.
    const std::map<std::string, std::string> otherStore { { "ORVEL_SAMPLE_STORE_DIR", storeB.get().getFullPathName().toStdString() } };
    const auto target = (out / "gone.wav").getFullPathName().toStdString();

    // The refusal has to come before the target is created, as the empty output folder shows.
    const auto refused = exportWith ({ project.getFullPathName().toStdString(), target, "--bars", "1" }, otherStore);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (juce::String (refused.err).contains ("'Loop Gone' (its sample audio is missing)")) << refused.err;
    EXPECT_TRUE (juce::String (refused.err).contains ("--allow-missing")) << refused.err;
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());

    // The same command with one more option succeeds. The node is still reported on the error
    // output, so a script can see what the file lacks.
    const auto allowed = exportWith ({ project.getFullPathName().toStdString(), target, "--bars", "1", "--allow-missing" }, otherStore);
    EXPECT_EQ (allowed.exitCode, 0) << allowed.err;
    EXPECT_TRUE (juce::String (allowed.err).contains ("'Loop Gone'")) << "still named: " << allowed.err;
    EXPECT_TRUE (juce::File (target).existsAsFile());
}

TEST_F (HeadlessExportCommandLine, ASongExportsWithDashDashSongAlsoWhenSavedInLiveMode)
{
    // The song saved with Song playback on, and again after turning it off.
    TempFolder files;
    const juce::File projects[] = { files / "song.ovi", files / "live.ovi" };
    {
        SongOnTheCommandLine road;
        road.buildSong();
        // A fatal assertion inside buildSong leaves only that function, so the failure has to be
        // asked for here before the project is used.
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (road.project->saveToFile (projects[0]));
        // The two files differ only in this switch, which is turned off after the first save.
        // --song must export the song from both.
        road.controller().setSongPlaybackEnabled (false);
        ASSERT_TRUE (road.project->saveToFile (projects[1]));
    }

    for (const auto& project : projects)
    {
        SCOPED_TRACE (project.getFileName());
        const auto target = out / (project.getFileNameWithoutExtension() + ".wav");
        const auto result = exportWith ({ project.getFullPathName().toStdString(), target.getFullPathName().toStdString(), "--song",
                                          "--rate", "48000", "--format", "wav32f" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (juce::String (result.out).contains ("Exported " + target.getFileName())) << result.out;

        const double rate = 48000.0;
        const auto audio = readExportedAudio (target);
        ASSERT_EQ (audio.getNumChannels(), 2);
        // The file must reach at least to beat 16. A tail may follow, so only the lower bound is
        // checked.
        EXPECT_GE (audio.getNumSamples(), (int) std::llround (SongExportProject::secondsAt (16.0) * rate));
        // The last argument is 0.1 s in samples, 4800 at this rate.
        const auto onsets = findOnsets (audio, 0, 1.0e-4f, (int) (0.1 * rate));
        const auto beats = SongExportProject::noteBeats();
        // The loop below indexes both lists with one counter, so a missing or extra note has to
        // stop the test first.
        ASSERT_EQ (onsets.size(), beats.size());
        // Times are taken from the first onset found, so a delay common to all notes drops out.
        // Each note may then be off by one render block at most.
        for (size_t i = 0; i < beats.size(); ++i)
            EXPECT_NEAR (onsets[i], SongExportProject::secondsAt (beats[i]) * rate + onsets[0], ProjectAudioExport::maxBlockSize)
                << "beat " << beats[i];
    }
}

// Calls runProcess directly because the command starts with prlimit, which sets the limit and then
// runs the program under it. The home and runtime folders must therefore be passed by hand.
TEST_F (HeadlessExportCommandLine, ADiskThatFillsEndsWithAMessageAndNoFile)
{
    const auto demos = demoProjects();
    ASSERT_FALSE (demos.isEmpty());
    // The process may write files of at most 64 KiB: the render's file outgrows that.
    const auto result = runProcess ({ "/usr/bin/prlimit", "--fsize=65536", appBinary().getFullPathName().toStdString(), "--export",
                                      demos[0].getFullPathName().toStdString(), (out / "full.wav").getFullPathName().toStdString(),
                                      "--bars", "4" },
                                    { { "HOME", home.home.get().getFullPathName().toStdString() },
                                      { "XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString() } });
    // On Linux, passing the file size limit raises a signal that by default kills the process.
    // Exit code 1 with a message shows that the program saw a failed write instead. As 24-bit
    // stereo, 65536 bytes hold about 10900 frames, less than a quarter of a second at 48 kHz, so
    // four bars cannot fit.
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (juce::String (result.err).contains ("disk")) << result.err;
    // By then part of the audio had been written, so an empty folder means that the unfinished
    // file was removed.
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

} // namespace orvel::test::headlessExportTest
