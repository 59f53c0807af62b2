// What the Song view's toolbar and inspector show for a selection, with the clip status texts of
// a real song controller.

#include "song/controller/FakeControllerProject.h"
#include "ui/song/SongEditFixture.h"

#include "song/controller/SongController.h"
#include "ui/song/SongToolbarState.h"

#include <gtest/gtest.h>

namespace orvel::test::songToolbarStateTest
{

namespace
{
// Computes toolbar and inspector state from a document, a selection and a few inputs, and compares
// the captions, flags and texts. The constructor builds a song with four clips on one part and
// copies it into a real controller, which then supplies the clip status texts. From there on tests
// change the controller's document through doc() and read the result through stateOf(), which may
// also remove vanished clips from the selection it is given.
struct SongInspector : ::testing::Test
{
    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    song::SongController controller { project };
    SongEditFixture song;
    juce::Uuid keys, recipe, six, other, third, single;

    SongInspector()
    {
        keys = song.addPart ("Keys");
        recipe = song.addRecipe (4242);
        // Three clips share the recipe with seed 4242, which gives "Linked recipe (3 clips)";
        // single has a recipe of its own with seed 5.
        six = song.addClip (keys, 0.0, 6.0, recipe);
        other = song.addClip (keys, 8.0, 4.0, recipe);
        third = song.addClip (keys, 12.0, 4.0, recipe);
        single = song.addClip (keys, 16.0, 2.0, song.addRecipe (5));
        // The document is copied, ids included, so the ids kept above also find their clips in the
        // controller. Later changes to song.doc would not be seen.
        controller.getDocument() = song.doc;
    }

    song::SongDocument& doc() { return controller.getDocument(); }

    // The selection is taken by non-const reference because compute drops ids whose clips are
    // gone.
    SongToolbarState stateOf (SongSelection& selection, bool playing = false, bool editorVisible = true)
    {
        SongToolbarState::Inputs inputs;
        inputs.songPlaybackEnabled = controller.isSongPlaybackEnabled();
        inputs.transportPlaying = playing;
        inputs.editorVisible = editorVisible;
        inputs.clipStatusText = [this] (const juce::Uuid& id) { return controller.getClipStatusText (id); };
        return SongToolbarState::compute (&doc(), selection, inputs);
    }
};
} // namespace

TEST_F (SongInspector, AClipsDetailLineReadsItsBarsSeedRecipeSharingAndStatus)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        juce::Uuid clip;
        juce::String detail;
    };
    // The cases run in order on one document and their changes add up. Popping the last recipe
    // removes the one made for single, hence "Seed ?". The last case unlocks the clip again, and
    // its 6 beats at 3 a bar read as 2.00 bars.
    const Case cases[] = {
        { "linked", [] {}, six, "1.50 bars  |  Seed 4242  |  Linked recipe (3 clips)  |  Ready" },
        { "independent", [] {}, single, "0.50 bars  |  Seed 5  |  Independent recipe  |  Ready" },
        { "missing recipe", [this] { doc().recipes.pop_back(); }, single, "0.50 bars  |  Seed ?  |  Independent recipe  |  Ready" },
        { "locked", [this] { doc().findClip (six)->lockedNotes = true; }, six, "1.50 bars  |  Notes locked  |  Linked recipe (3 clips)  |  Locked notes" },
        { "three beats a bar", [this] { doc().beatsPerBar = 3; doc().findClip (six)->lockedNotes = false; }, six,
          "2.00 bars  |  Seed 4242  |  Linked recipe (3 clips)  |  Ready" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        SongSelection selection;
        selection.clipIds = { c.clip };
        const auto state = stateOf (selection);
        EXPECT_EQ (state.detail, c.detail);
        EXPECT_EQ (state.title, doc().findClip (c.clip)->name);
    }
}

TEST_F (SongInspector, SeveralSelectedClipsAreCountedAndAVanishedOneIsDropped)
{
    SongSelection selection;
    selection.clipIds = { other, six, third };
    EXPECT_EQ (stateOf (selection).title, "3 clips selected");

    // The clip is removed behind the selection's back; the next stateOf call has to notice and
    // prune the id.
    doc().removeClip (six);
    const auto state = stateOf (selection);
    EXPECT_EQ (state.title, "2 clips selected");
    EXPECT_EQ (selection.clipIds, (std::vector<juce::Uuid> { other, third })) << "the others keep their order";

    // With a single clip left, the title changes from a count to that clip's name.
    doc().removeClip (other);
    EXPECT_EQ (stateOf (selection).title, doc().findClip (third)->name);
}

TEST_F (SongInspector, ButtonsFollowTheSelection)
{
    const auto section = doc().sections.emplace_back (song::SongSection::over ("Verse", 0.0, 16.0)).id;
    song::SongAutomationLane lane;
    lane.name = "Cutoff";
    doc().automationLanes.push_back (lane);
    // In the "clips" case other is listed first, and the Mute and Loop clip buttons are expected
    // to show its flags: muted, not looping.
    doc().findClip (other)->muted = true;
    doc().findClip (other)->loop = false;

    struct Case
    {
        const char* name;
        SongSelection selection;
        bool clipActions, duplicate, del, muted, loops, hasSelection;
        juce::String title, detail;
    };
    SongSelection clips, sectionOnly, laneOnly, none;
    clips.clipIds = { other, six };
    sectionOnly.sectionId = section;
    laneOnly.laneId = lane.id;
    const Case cases[] = {
        { "clips", clips, true, true, true, true, false, true, "2 clips selected", {} },
        { "section", sectionOnly, false, true, true, false, false, true, "Verse",
          "Sections carry their clips and automation. Drag to move; drag the right edge to resize." },
        { "lane", laneOnly, false, false, true, false, false, true, "Song",
          "Automation: Cutoff  |  Double-click to add a point; Alt-drag for unsnapped timing." },
        { "nothing", none, false, false, false, false, false, false, "Song", "Drag a state into a part. Double-click a clip to edit its recipe." },
    };
    // Copied per case, because the table is const and stateOf needs a selection it can change.
    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = stateOf (c.selection);
        EXPECT_EQ (state.clipActionsEnabled, c.clipActions);
        EXPECT_EQ (state.duplicateEnabled, c.duplicate);
        EXPECT_EQ (state.deleteEnabled, c.del);
        EXPECT_EQ (state.muteOn, c.muted);
        EXPECT_EQ (state.loopClipOn, c.loops);
        EXPECT_EQ (state.hasSelection, c.hasSelection);
        EXPECT_EQ (state.title, c.title);
        // An empty detail in the table means the text is not checked for that case, not that it
        // must be empty.
        if (c.detail.isNotEmpty())
        {
            EXPECT_EQ (state.detail, c.detail);
        }
    }
}

TEST_F (SongInspector, CaptionsFollowTheTransportTheEditorAndTheLoop)
{
    SongSelection selection;
    // This is the song's own loop, behind loopOn; a clip's loop flag is reported separately as
    // loopClipOn.
    doc().loopEnabled = true;
    auto state = stateOf (selection, true, true);
    EXPECT_EQ (state.playCaption, "Pause");
    EXPECT_EQ (state.editorToggleCaption, "Hide editor");
    EXPECT_TRUE (state.loopOn);
    doc().loopEnabled = false;
    state = stateOf (selection, false, false);
    EXPECT_EQ (state.playCaption, "Play");
    EXPECT_EQ (state.editorToggleCaption, "Show editor");
    EXPECT_FALSE (state.loopOn);

    // Without a document compute still answers, with the default title.
    EXPECT_EQ (SongToolbarState::compute (nullptr, selection, {}).title, "Song");
}

TEST_F (SongInspector, TheNextSectionIsNumberedAfterTheSectionsThereAndEightBarsLong)
{
    // Replaces whatever sections there were, so the count is exactly two and the next number is 3.
    doc().sections = { song::SongSection::over ("A", 0.0, 16.0), song::SongSection::over ("B", 16.0, 16.0) };
    EXPECT_EQ (SongToolbarState::nextSectionName (doc()), "Section 3");
    EXPECT_DOUBLE_EQ (SongToolbarState::newSectionLength (4), 32.0);
    EXPECT_DOUBLE_EQ (SongToolbarState::newSectionLength (3), 24.0);

    // The controller is given no start beat: it puts the section at 32, where B ends (16 + 16).
    const auto id = controller.addSection (SongToolbarState::nextSectionName (doc()), SongToolbarState::newSectionLength (controller.getBeatsPerBar()));
    ASSERT_FALSE (id.isNull());
    const auto* added = doc().findSection (id);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->name, "Section 3");
    EXPECT_DOUBLE_EQ (added->lengthBeats, 32.0);
    EXPECT_DOUBLE_EQ (added->startBeat, 32.0);
}

} // namespace orvel::test::songToolbarStateTest
