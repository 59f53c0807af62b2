// The program's "--export" role: its arguments are read strictly, every factory demo project
// exports from the command line into a non-silent file of the expected length, and bad input or a
// write that cannot finish ends with a non-zero exit code, a message and no file.

#include "TestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "core/export/HeadlessExport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/ProjectTestSupport.h"
#include "core/services/FactoryResources.h"

#include <gtest/gtest.h>

namespace orvel::test::headlessExportTest
{
namespace
{

juce::File appBinary()
{
    return juce::File (ORVEL_APP_BINARY);
}

juce::Array<juce::File> demoProjects()
{
    const auto content = appBinary().getParentDirectory().getChildFile ("OrvelResources").getChildFile ("demo_projects");
    auto files = content.findChildFiles (juce::File::findFiles, false, "*.ovi");
    files.sort();
    return files;
}

struct HeadlessExportCommandLine : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime, out;

    ProcessResult exportWith (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { appBinary().getFullPathName().toStdString(), "--export" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        return runProcess (all, { { "HOME", home.home.get().getFullPathName().toStdString() },
                                  { "XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString() } });
    }
};

} // namespace

TEST (HeadlessExportArguments, AreReadStrictly)
{
    TempFolder folder;
    const auto project = (folder / "p.ovi");
    ASSERT_TRUE (project.replaceWithText ("x"));
    const auto p = project.getFullPathName();
    const auto o = (folder / "o.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* error;   // empty: accepted
    };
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
    ASSERT_TRUE (HeadlessExport::parse ({ "--export", p, o, "--bars", "8", "--rate", "96" }, request).isEmpty());
    EXPECT_EQ (request.options.range, ProjectAudioExport::Range::bars);
    EXPECT_EQ (request.options.bars, 8);
    EXPECT_EQ (request.options.sampleRate, 96000.0);
    EXPECT_EQ (request.options.format, ProjectAudioExport::Format::wav24);
    ASSERT_TRUE (HeadlessExport::parse ({ "--export", p, (folder / "o.flac").getFullPathName() }, request).isEmpty());
    EXPECT_EQ (request.options.format, ProjectAudioExport::Format::flac);
    EXPECT_EQ (request.options.range, ProjectAudioExport::Range::loop);
}

TEST_F (HeadlessExportCommandLine, EveryFactoryDemoExportsANonSilentFileOfTheExpectedLength)
{
    const auto demos = demoProjects();
    ASSERT_EQ (demos.size(), 4);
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
    const std::vector<Case> cases {
        { { demo, wav, "--bars", "0" }, "bars" },
        { { demo, wav, "--bars", "100000" }, "bars" },
        { { demo, (out / "bad.mp3").getFullPathName().toStdString(), "--rate", "96000" }, "MP3" },
        { { demo, (out / "missing").getChildFile ("bad.wav").getFullPathName().toStdString() }, "does not exist" },
        { { demo }, "Usage" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        const auto result = exportWith (c.arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (juce::String (result.err).contains (c.said)) << result.err;
    }
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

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
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (juce::String (result.err).contains ("disk")) << result.err;
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

} // namespace orvel::test::headlessExportTest
