// Deleting and splitting the Song view's selection, and where library items are placed.

#include "ui/song/SongEditFixture.h"

#include "song/model/SongTempoLane.h"
#include "ui/song/SongLibraryPlacement.h"
#include "ui/song/SongSelectionEdits.h"

#include <gtest/gtest.h>

namespace orvel::test::songSelectionEditsTest
{

namespace
{
// Runs deletion, splitting, clip selection and library placement directly on a song document, with
// no controller or window. Each test starts from a fresh song: Verse covers beats 0 to 16 and
// holds clip a at 0, Chorus covers 16 to 32 and holds clip b at 16, both clips are eight beats
// long on one recipe, and one lane has a single envelope of two points. A test fills in a
// SongSelection, passes it along with the document, then checks both, because deleteSelection also
// clears ids from the selection it is given.
struct SelectionSong : ::testing::Test, SongEditFixture
{
    juce::Uuid keys = addPart ("Keys");
    juce::Uuid recipe = addRecipe();
    juce::Uuid verse = addSection (0.0, 16.0, "Verse"), chorus = addSection (16.0, 16.0, "Chorus");
    juce::Uuid a = addClip (keys, 0.0, 8.0, recipe), b = addClip (keys, 16.0, 8.0, recipe);
    juce::Uuid laneId;

    SelectionSong()
    {
        // Clip 0 is a and clip 1 is b, because the member initialisers above add them in that
        // order before this body runs.
        doc.clips[0].sectionId = verse;
        doc.clips[1].sectionId = chorus;
        song::SongAutomationLane lane;
        lane.address.ownerId = juce::Uuid();
        lane.address.parameterId = "gain";
        song::AutomationEnvelope envelope;
        envelope.points = { song::AutomationPoint { 0.0, 0.1f }, song::AutomationPoint { 2.0, 0.9f } };
        lane.envelopes.push_back (envelope);
        laneId = lane.id;
        doc.automationLanes.push_back (lane);
    }

    // Looked up on each call, because the tests erase from this vector. at() throws once the lane
    // itself has been deleted.
    song::SongAutomationLane& lane() { return doc.automationLanes.at (0); }
};
} // namespace

// Each call takes only the innermost thing selected. The first call also clears the lane id, so
// every later step has to select the lane again.
TEST_F (SelectionSong, DeleteTakesThePointThenTheEnvelopeThenTheLane)
{
    SongSelection selection;
    selection.clipIds = { a };
    selection.laneId = laneId;
    selection.envelopeId = lane().envelopes[0].id;
    selection.pointIndex = 1;

    auto outcome = SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_TRUE (outcome.changed);
    EXPECT_TRUE (outcome.markRecipes);
    ASSERT_EQ (lane().envelopes.at (0).points.size(), 1u);
    EXPECT_EQ (selection.pointIndex, -1);
    EXPECT_TRUE (selection.laneId.isNull());
    EXPECT_EQ (selection.clipIds, (std::vector<juce::Uuid> { a })) << "a lane deletion keeps the clips";
    EXPECT_NE (doc.findClip (a), nullptr);

    // The point index is already -1 here, so the envelope is now the innermost target, although
    // one point is still left in it.
    selection.laneId = laneId;
    selection.envelopeId = lane().envelopes[0].id;
    SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_TRUE (lane().envelopes.empty());

    selection.laneId = laneId;
    outcome = SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_TRUE (outcome.changed);
    EXPECT_TRUE (doc.automationLanes.empty());

    selection.laneId = laneId;
    // An id that no longer resolves gives "no change"; the call does not go on to delete clips
    // instead.
    outcome = SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_FALSE (outcome.changed) << "the lane is gone";
}

TEST_F (SelectionSong, DeletingOnTheTempoLaneDoesNotMarkTheRecipes)
{
    // The address alone makes this a tempo lane; its id and envelopes stay as the fixture built
    // them.
    lane().address = song::songTempoAddress();
    SongSelection selection;
    selection.laneId = laneId;
    const auto outcome = SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_TRUE (outcome.changed);
    EXPECT_FALSE (outcome.markRecipes);
}

// The section takes precedence over the clip selection: b is selected but survives, while a goes
// with Verse without being selected. Closing the 16-beat gap moves b from 16 to 0.
TEST_F (SelectionSong, ASelectedSectionGoesWithItsClipsAndClosesTheGapBeforeClipsAreConsidered)
{
    SongSelection selection;
    selection.clipIds = { b };
    selection.sectionId = verse;
    const auto outcome = SongSelectionEdits::deleteSelection (doc, selection);
    EXPECT_TRUE (outcome.changed);
    EXPECT_FALSE (outcome.markRecipes);
    EXPECT_EQ (doc.findSection (verse), nullptr);
    EXPECT_EQ (doc.findClip (a), nullptr);
    ASSERT_NE (doc.findClip (b), nullptr);
    EXPECT_DOUBLE_EQ (doc.findClip (b)->startBeat, 0.0);
    EXPECT_TRUE (selection.clipIds.empty());
    EXPECT_TRUE (selection.sectionId.isNull());
}

TEST_F (SelectionSong, SelectedClipsAreDeletedAndNothingSelectedChangesNothing)
{
    SongSelection selection;
    selection.clipIds = { b, a };
    EXPECT_TRUE (SongSelectionEdits::deleteSelection (doc, selection).changed);
    EXPECT_TRUE (doc.clips.empty());
    // Read after the first deletion, so the second call, which has nothing left to delete, must
    // leave it as it is.
    const auto revision = doc.revision;
    EXPECT_FALSE (SongSelectionEdits::deleteSelection (doc, selection).changed);
    EXPECT_EQ (doc.revision, revision);
}

TEST_F (SelectionSong, AnAddedClipKeepsThePrimaryAndAPlainSelectReplacesIt)
{
    SongSelection selection;
    selection.laneId = laneId;
    selection.sectionId = verse;
    selection.pointIndex = 1;
    selection.selectClip (doc, a, false);
    selection.selectClip (doc, b, true);
    // Adding a clip that is already selected is not a toggle: a stays selected, and stays first.
    selection.selectClip (doc, a, true);
    EXPECT_EQ (selection.clipIds, (std::vector<juce::Uuid> { a, b })) << "the first clip stays primary and is not added twice";
    EXPECT_TRUE (selection.laneId.isNull());
    EXPECT_TRUE (selection.sectionId.isNull());
    EXPECT_EQ (selection.pointIndex, -1);
    EXPECT_EQ (selection.partId, keys);

    selection.selectClip (doc, b, false);
    EXPECT_EQ (selection.clipIds, (std::vector<juce::Uuid> { b }));
}

TEST_F (SelectionSong, SplittingGivesTheRightHandPiecesOfTheClipsUnderTheBeat)
{
    // Beat 4 lies inside a (0 to 8) but before b (16 to 24), so only one piece comes back although
    // two ids go in.
    const auto pieces = SongSelectionEdits::splitClips (doc, { b, a }, 4.0);
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_DOUBLE_EQ (doc.findClip (pieces[0])->startBeat, 4.0);
    EXPECT_DOUBLE_EQ (doc.findClip (a)->lengthBeats, 4.0);
    EXPECT_TRUE (SongSelectionEdits::splitClips (doc, { b }, 40.0).empty());
    // The new piece comes last although it starts before b, so the list is not ordered by beat.
    EXPECT_EQ (SongSelectionEdits::allClips (doc), (std::vector<juce::Uuid> { a, b, pieces[0] }));
}

TEST_F (SelectionSong, PlacementFillsTheRestOfTheSectionOrEightBars)
{
    struct Case
    {
        double beat;
        int beatsPerBar;
        double length;
    };
    // Beat 4 has 12 beats left in Verse. Beat 16 already belongs to Chorus and gets all 16. Beats
    // 32 and 40 lie past the sections and get eight bars: 8 x 4 = 32 and 8 x 3 = 24.
    for (const auto& c : { Case { 4.0, 4, 12.0 }, Case { 16.0, 4, 16.0 }, Case { 31.5, 4, 0.5 }, Case { 32.0, 4, 32.0 }, Case { 40.0, 3, 24.0 } })
        EXPECT_DOUBLE_EQ (SongLibraryPlacement::lengthAt (doc, c.beat, c.beatsPerBar), c.length) << c.beat;
}

TEST_F (SelectionSong, AnEntryDroppedOnAPartTakesThatPartsEndpoint)
{
    song::SongLibraryEntry entry;
    entry.endpointNodeId = juce::Uuid();
    entry.endpointName = "Elsewhere";
    const auto aimed = SongLibraryPlacement::aimedAt (doc, entry, keys);
    EXPECT_EQ (aimed.endpointNodeId, doc.findPart (keys)->endpointNodeId);
    EXPECT_EQ (aimed.endpointName, "Keys");
    // A null part id means the drop had no part to aim at, so the entry keeps its own endpoint.
    const auto unchanged = SongLibraryPlacement::aimedAt (doc, entry, juce::Uuid::null());
    EXPECT_EQ (unchanged.endpointNodeId, entry.endpointNodeId);
    EXPECT_EQ (unchanged.endpointName, "Elsewhere");
}

} // namespace orvel::test::songSelectionEditsTest
