// Exports that must come out the same: a randomised project (LFOs on plug-in parameters, drums,
// effects) exports the same bytes twice in one session for several seeds, an export made after
// the project played live for a while equals one made straight after opening it, and the notes
// an export ends with do not reach the instrument in the next one.

#include "core/export/ModulatedExportSupport.h"
#include "core/project/NoteRecorderPlugin.h"

#include "core/project/ProjectRandomizer.h"

namespace orvel::test::repeatableExportTest
{
namespace
{

struct RepeatableExport : ModulatedExportTest
{
    /** Builds the randomised project of that seed into a new project. */
    ProjectRandomizer::Outcome randomise (juce::int64 seed)
    {
        startNewProject();
        juce::Random random (seed);
        return ProjectRandomizer (*project, random, {}).build();
    }

    /** Plays the project live for that long, the clock stepped in 8 ms steps and the message
        thread's pass run at 60 Hz, as the window plays it; then stops. */
    void playLive (double seconds)
    {
        project->startPlayback();
        const double startMs = nowMs;
        double nextPassMs = nowMs;
        while (nowMs < startMs + seconds * 1000.0)
        {
            nowMs += 8.0;
            project->getClock().timerStep();
            if (nowMs >= nextPassMs)
            {
                project->callbackTimerTick();
                nextPassMs += 1000.0 / 60.0;
            }
        }
        project->stopPlayback();
        project->callbackTimerTick();
    }
};

} // namespace

TEST_F (RepeatableExport, ARandomisedProjectExportsTheSameBytesTwiceForEverySeed)
{
    for (const juce::int64 seed : { 1, 2, 42 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto outcome = randomise (seed);
        ASSERT_FALSE (outcome.instruments.empty());

        EXPECT_TRUE (exportWithTheMessageLoopTurning ("first.wav").wasOk());
        EXPECT_TRUE (exportAtOnce ("second.wav").wasOk());
        EXPECT_TRUE (sameExportedBytes (folder / "first.wav", folder / "second.wav"))
            << "with " << outcome.lfoSources << " LFOs: " << firstExportDifference (folder / "first.wav", folder / "second.wav");
        const auto audio = readExportedAudio (folder / "first.wav");
        EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f) << "the project plays";
    }
}

TEST_F (RepeatableExport, AnExportAfterPlayingLiveEqualsOneMadeStraightAfterOpening)
{
    for (const juce::int64 seed : { 1, 42 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        randomise (seed);
        const auto file = folder / "randomised.ovi";
        juce::String error;
        ASSERT_TRUE (project->saveToFile (file, &error)) << error;

        const auto open = [&]
        {
            startNewProject();
            ASSERT_TRUE (project->loadFromFile (file, &error)) << error;
            project->reconnectNodesAfterLoad();
        };

        open();
        EXPECT_TRUE (exportAtOnce ("opened.wav").wasOk());

        open();
        playLive (7.3);
        EXPECT_TRUE (exportWithTheMessageLoopTurning ("afterPlaying.wav").wasOk());
        EXPECT_TRUE (sameExportedBytes (folder / "opened.wav", folder / "afterPlaying.wav"))
            << firstExportDifference (folder / "opened.wav", folder / "afterPlaying.wav");

        playLive (2.1);
        EXPECT_TRUE (exportAtOnce ("again.wav").wasOk());
        EXPECT_TRUE (sameExportedBytes (folder / "opened.wav", folder / "again.wav"))
            << firstExportDifference (folder / "opened.wav", folder / "again.wav");
    }
}

TEST_F (RepeatableExport, TheNotesAnExportEndsWithDoNotReachTheInstrumentInTheNextOne)
{
    // The export stops the held note after its last block; that note-off must not open the
    // next export's first block ahead of its own note-on.
    env.engine.getPluginManager().createBuiltInType<NoteRecorderPlugin>();
    auto* instrument = addPluginNode ("Recorder", NoteRecorderPlugin::xmlTypeName);
    ASSERT_NE (instrument, nullptr);
    playOneLongNoteInto (*instrument);
    auto& recorder = dynamic_cast<NoteRecorderPlugin&> (*instrument->getPlugin());

    for (const auto* name : { "first.wav", "second.wav", "third.wav" })
    {
        SCOPED_TRACE (name);
        recorder.clearRecorded();
        EXPECT_TRUE ((juce::String (name) == "second.wav" ? exportWithTheMessageLoopTurning (name) : exportAtOnce (name)).wasOk());
        EXPECT_EQ (recorder.recorded(), (std::vector<int> { 45 })) << "the export plays its own note only";
    }
}

} // namespace orvel::test::repeatableExportTest
