// The song controller writes and reads its document (an invalid tree starts a default song, a
// refused one changes nothing), treats clips whose performance matches their recipe as built,
// keys builds by what they were made from, and waits for or drops the jobs of its build pool.

#include "FakeControllerProject.h"

#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/model/SongTempoLane.h"
#include "support/PostedMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::songControllerDocumentTest
{
using namespace orvel::song;

namespace
{
const juce::Uuid recipeId ("0123456789abcdef0123456789abcdef");
const juce::Uuid partId ("fedcba9876543210fedcba9876543210");

/** Two clips of one part: one plays a performance of its recipe's current revision, the other
    one of an older revision. */
SongDocument makeSong()
{
    SongDocument d;
    d.enabled = true;
    d.tempo = 120.0;
    SongPart part;
    part.id = partId;
    part.endpointNodeId = juce::Uuid();
    d.parts.push_back (part);

    SongRecipe current;
    current.id = recipeId;
    current.revision = 3;
    SongRecipe older;
    older.revision = 5;
    d.recipes = { current, older };

    auto makeClip = [&] (const SongRecipe& recipe, double start, juce::int64 madeFromRevision)
    {
        SongClip clip;
        clip.partId = partId;
        clip.recipeId = recipe.id;
        clip.startBeat = start;
        clip.lengthBeats = 4.0;
        clip.loop = true;
        clip.status = SongClip::Status::Ready;
        auto performance = std::make_shared<PerformanceRevision>();
        performance->recipeRevision = madeFromRevision;
        performance->events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) });
        clip.performance = performance;
        return clip;
    };
    d.clips = { makeClip (current, 8.0, 3), makeClip (older, 16.0, 4) };
    d.normalise();
    return d;
}

SongAutomationLane laneOf (const ParameterAddress& address, float value)
{
    SongAutomationLane lane;
    lane.address = address;
    AutomationEnvelope envelope;
    envelope.lengthBeats = 8.0;
    AutomationPoint point;
    point.value = value;
    envelope.points = { point };
    lane.envelopes = { envelope };
    return lane;
}

struct SongControllerDocument : ::testing::Test
{
    SongController::Impl& impl() { return controller.getImpl(); }

    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    SongController controller { project };
};
} // namespace

TEST_F (SongControllerDocument, WritingReadingAndWritingAgainGivesTheSameXml)
{
    auto song = makeSong();
    const auto tree = song.toValueTree();
    ASSERT_TRUE (controller.readDocument (tree).isEmpty());
    const auto first = controller.writeDocument().toXmlString();
    ASSERT_TRUE (controller.readDocument (juce::ValueTree::fromXml (first)).isEmpty());
    EXPECT_EQ (controller.writeDocument().toXmlString(), first);
    EXPECT_EQ (controller.getDocument().clips.size(), 2u);
    EXPECT_TRUE (controller.isSongPlaybackEnabled()); // the saved document was in Song mode
}

TEST_F (SongControllerDocument, AnInvalidTreeGivesADefaultDocumentWithSongModeOff)
{
    ASSERT_TRUE (controller.readDocument (makeSong().toValueTree()).isEmpty());
    const auto oldId = controller.getDocument().id;

    EXPECT_TRUE (controller.readDocument ({}).isEmpty());
    const auto& d = controller.getDocument();
    EXPECT_FALSE (controller.isSongPlaybackEnabled());
    EXPECT_FALSE (d.enabled);
    EXPECT_NE (d.id, oldId);
    EXPECT_EQ (d.revision, 1);
    EXPECT_DOUBLE_EQ (d.tempo, 120.0);
    EXPECT_EQ (d.beatsPerBar, 4);
    EXPECT_TRUE (d.clips.empty() && d.recipes.empty() && d.sections.empty());
}

TEST_F (SongControllerDocument, ARefusedTreeReturnsItsErrorIsWrittenBackAsReadAndLeavesTheDocumentDetached)
{
    ASSERT_TRUE (controller.readDocument (makeSong().toValueTree()).isEmpty());
    controller.requestRebuild();

    for (auto refused : { juce::ValueTree ("SongDocument").setProperty ("schemaVersion", 2, nullptr),
                          juce::ValueTree ("NotASong") })
    {
        const auto error = controller.readDocument (refused);
        EXPECT_FALSE (error.isEmpty()) << refused.toXmlString();
        // The song the tree held is not replaced by the one shown before, nor by an empty one.
        EXPECT_EQ (controller.writeDocument().toXmlString(), refused.toXmlString());
        EXPECT_TRUE (controller.getDocument().clips.empty());
        EXPECT_FALSE (controller.getReadNotices().isEmpty());
        EXPECT_FALSE (controller.isBusy()); // detached: no pass due
    }

    // A song made here replaces the one that could not be read.
    controller.getDocument().tempo = 99.0;
    controller.commitEdit (false);
    EXPECT_TRUE (controller.writeDocument().hasType ("SongDocument"));
    EXPECT_EQ ((double) controller.writeDocument()["tempo"], 99.0);
}

TEST_F (SongControllerDocument, ClipsAtTheirRecipesCurrentRevisionCountAsBuilt)
{
    ASSERT_TRUE (controller.readDocument (makeSong().toValueTree()).isEmpty());
    const auto& d = controller.getDocument();
    const auto& keys = impl().installedKeys;

    ASSERT_EQ (keys.size(), 1u);
    const auto& built = d.clips[0];
    ASSERT_EQ (keys.count (built.id), 1u);
    EXPECT_EQ (keys.at (built.id), impl().makeBuildKey (built, *d.findRecipe (built.recipeId)));
    EXPECT_EQ (keys.count (d.clips[1].id), 0u);

    controller.resetDocument();
    EXPECT_TRUE (impl().installedKeys.empty());
}

TEST_F (SongControllerDocument, TheBuildKeyNamesRecipeTempoMetrePlacementLoopAndPart)
{
    auto& d = controller.getDocument();
    d = makeSong();
    d.automationLanes = { laneOf (songTempoAddress(), 0.5f) };
    const auto& clip = d.clips[0];
    const auto& recipe = *d.findRecipe (recipeId);

    const juce::String expected ("0123456789abcdef0123456789abcdef:3:120.000000000:4:8.000000000:4.000000000:"
                                 "0.000000000:1:fedcba9876543210fedcba9876543210");
    EXPECT_EQ (impl().makeBuildKey (clip, recipe), expected);

    // The tempo lane stays out of the key; any other lane goes in, and its edits change the key.
    d.automationLanes.front().envelopes.front().points.front().value = 0.25f;
    d.revision += 1;
    const auto withTempoEdit = impl().makeBuildKey (clip, recipe);
    EXPECT_EQ (withTempoEdit, expected);

    const ParameterAddress mixer { juce::Uuid(), "channel:volume", juce::Uuid::null() };
    d.automationLanes.push_back (laneOf (mixer, 0.5f));
    d.revision += 1;
    const auto withMixer = impl().makeBuildKey (clip, recipe);
    ASSERT_TRUE (withMixer.startsWith (withTempoEdit + ":"));
    EXPECT_TRUE (withMixer.fromFirstOccurrenceOf (withTempoEdit + ":", false, false).containsOnly ("-0123456789"));

    d.automationLanes.back().envelopes.front().points.front().value = 0.75f;
    d.revision += 1;
    const auto moved = impl().makeBuildKey (clip, recipe);
    EXPECT_NE (moved, withMixer);

    // The signature is cached per document revision: an edit shows once the revision moves.
    d.automationLanes.back().envelopes.front().points.front().value = 0.5f;
    EXPECT_EQ (impl().makeBuildKey (clip, recipe), moved);
    d.revision += 1;
    EXPECT_EQ (impl().makeBuildKey (clip, recipe), withMixer);
}

TEST_F (SongControllerDocument, TheBuildKeyWritesTempoAndPlacementWithNineDecimals)
{
    auto& d = controller.getDocument();
    d = makeSong();
    const auto& recipe = *d.findRecipe (recipeId);
    auto clip = d.clips[0];

    // Values that need rounding, tiny, large and negative ones read as JUCE writes them.
    for (const double value : { 1.0 / 3.0, 2.5e-10, 123456789.987654321, 1.0e20, -0.0, -2.0 / 3.0 })
    {
        SCOPED_TRACE (value);
        d.tempo = 60.0 + value;
        clip.startBeat = value;
        clip.lengthBeats = 7.0 * value;
        clip.sourceOffsetBeats = value / 7.0;
        const auto fields = juce::StringArray::fromTokens (impl().makeBuildKey (clip, recipe), ":", "");
        ASSERT_GE (fields.size(), 9);
        EXPECT_EQ (fields[2], juce::String (d.tempo, 9, false));
        EXPECT_EQ (fields[4], juce::String (clip.startBeat, 9, false));
        EXPECT_EQ (fields[5], juce::String (clip.lengthBeats, 9, false));
        EXPECT_EQ (fields[6], juce::String (clip.sourceOffsetBeats, 9, false));
    }
}

TEST_F (SongControllerDocument, DetachWaitsForARunningJobThatPollsCancel)
{
    std::atomic<bool> started { false }, finished { false };
    std::atomic<int> posted { 0 };
    impl().queueJob ([&] (const std::atomic<bool>& cancel)
                     {
                         started = true;
                         while (! cancel.load())
                             std::this_thread::yield();
                         finished = true;
                     },
                     [&] { ++posted; });

    while (! started.load())
        std::this_thread::yield();

    controller.detachSongPlugins();
    EXPECT_TRUE (finished.load());

    // A result posted before the detach still arrives (the controller is alive); a later pass
    // hands new jobs a fresh flag.
    pumpPostedMessages();
    EXPECT_EQ (posted.load(), 1);
    impl().launchBuilds();
    EXPECT_FALSE (impl().cancel->load());
}

TEST (SongControllerJobs, AResultPostedAfterTheControllerIsGoneDoesNothing)
{
    auto project = std::make_shared<FakeControllerProject>();
    auto controller = std::make_unique<SongController> (project);
    std::atomic<bool> done { false };
    auto delivered = std::make_shared<int> (0);

    controller->getImpl().queueJob ([&] (const std::atomic<bool>&) { done = true; },
                                    [delivered, impl = &controller->getImpl()]
                                    {
                                        ++*delivered;
                                        impl->statusText = "installed"; // would touch freed memory
                                    });
    while (! done.load())
        std::this_thread::yield();

    controller.reset();
    pumpPostedMessages();
    EXPECT_EQ (*delivered, 0);
}

} // namespace orvel::test::songControllerDocumentTest
