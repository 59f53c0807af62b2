// The Song view's clipboard: what a copy takes, and how a paste places clips, recipes, sections
// and automation, or refuses and leaves the document as it was.

#include "ui/song/SongEditFixture.h"

#include "ui/song/SongClipboard.h"

#include <gtest/gtest.h>

namespace orvel::test::songClipboardTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::SongAutomationLane;

namespace
{
/** Two parts: "Keys" with clips at [0, 8) and [8, 16) sharing recipe A and [16, 20) on recipe B,
    "Bass" empty. */
struct ClipboardSong : SongEditFixture
{
    // The initialisers below use these ids, so parts and recipes must be declared before the
    // clips. The order of the clips counts too: tests reach the second clip as doc.clips[1] and
    // the third as doc.clips[2].
    juce::Uuid keys = addPart ("Keys"), bass = addPart ("Bass");
    juce::Uuid recipeA = addRecipe (11), recipeB = addRecipe (22);
    juce::Uuid first = addClip (keys, 0.0, 8.0, recipeA), second = addClip (keys, 8.0, 8.0, recipeA),
               third = addClip (keys, 16.0, 4.0, recipeB);
    SongClipboard clipboard;

    // The ids come back in the order of clipIds, so a result can be compared pair by pair with the
    // clips a paste reports.
    std::vector<juce::Uuid> recipesOf (const std::vector<juce::Uuid>& clipIds) const
    {
        std::vector<juce::Uuid> ids;
        for (const auto& id : clipIds)
            ids.push_back (clip (id).recipeId);
        return ids;
    }
};
} // namespace

struct SongClipboardPaste : ::testing::Test, ClipboardSong
{
};

TEST_F (SongClipboardPaste, CopyingNothingEmptiesTheClipboardSoNothingCanBePasted)
{
    // Filling the clipboard first shows that the copy of nothing clears it, rather than that it
    // was empty from the start.
    clipboard.copyFrom (doc, { first }, juce::Uuid::null());
    ASSERT_TRUE (clipboard.holdsClipsOrSections());

    clipboard.copyFrom (doc, {}, juce::Uuid::null());
    EXPECT_FALSE (clipboard.holdsClipsOrSections());
    EXPECT_EQ (clipboard.originBeat, 0.0);
    const auto before = describe();
    EXPECT_FALSE (clipboard.pasteInto (doc, 40.0, false, juce::Uuid::null()).pasted);
    EXPECT_EQ (describe(), before);
}

TEST_F (SongClipboardPaste, LinkedPasteSharesTheCopiedRecipesAndPlainPasteGivesEachItsOwnCopy)
{
    // The later clip is named first on purpose. The origin is still the earliest start, min(8, 0)
    // = 0, while the pasted ids keep the order given here.
    clipboard.copyFrom (doc, { second, first }, juce::Uuid::null());
    ASSERT_EQ (clipboard.recipes.size(), 1u) << "a recipe two clips use is copied once";
    EXPECT_EQ (clipboard.originBeat, 0.0);

    const auto linked = clipboard.pasteInto (doc, 32.0, true, juce::Uuid::null());
    ASSERT_TRUE (linked.pasted);
    ASSERT_EQ (linked.clipIds.size(), 2u);
    EXPECT_EQ (recipesOf (linked.clipIds), (std::vector<juce::Uuid> { recipeA, recipeA }));
    // Linking adds no recipe, so the count stays at two; the plain paste below adds one for each
    // of its two clips, which makes four.
    EXPECT_EQ (doc.recipes.size(), 2u);

    // The linked paste took beats 32 to 48, so 48 is the first beat free for another 16 beats.
    const auto plain = clipboard.pasteInto (doc, 48.0, false, juce::Uuid::null());
    ASSERT_TRUE (plain.pasted);
    const auto copies = recipesOf (plain.clipIds);
    EXPECT_NE (copies[0], recipeA);
    EXPECT_NE (copies[1], recipeA);
    EXPECT_NE (copies[0], copies[1]) << "each pasted clip gets its own recipe";
    EXPECT_EQ (doc.recipes.size(), 4u);
    // The copy has a new id but keeps the content of recipe A, seen in its seed.
    EXPECT_EQ (doc.findRecipe (copies[0])->seed, 11);

    // Clips keep their distance from the origin; ids are fresh.
    std::vector<double> starts;
    for (const auto& id : plain.clipIds)
        starts.push_back (clip (id).startBeat);
    // The second clip lay 8 beats after the origin, so it lands at 48 + 8 = 56, and the first at
    // 48 + 0.
    EXPECT_EQ (starts, (std::vector<double> { 56.0, 48.0 }));
    EXPECT_EQ (doc.clips.size(), 7u);
}

TEST_F (SongClipboardPaste, ALinkedPasteWhoseRecipeIsGoneFromTheDocumentGetsACopy)
{
    clipboard.copyFrom (doc, { third }, juce::Uuid::null());
    // Removing the clip also frees beats 16 to 20, where the paste goes. Recipe B, at index 1, is
    // then gone from the document, so its content can come from the clipboard alone.
    doc.removeClip (third);
    doc.recipes.erase (doc.recipes.begin() + 1);

    const auto result = clipboard.pasteInto (doc, 16.0, true, juce::Uuid::null());
    ASSERT_TRUE (result.pasted);
    const auto* recipe = doc.findRecipe (clip (result.clipIds.at (0)).recipeId);
    ASSERT_NE (recipe, nullptr);
    // The recipe is not put back under its old id: the pasted clip refers to a new one that
    // carries the seed of B.
    EXPECT_NE (recipe->id, recipeB);
    EXPECT_EQ (recipe->seed, 22);
}

TEST_F (SongClipboardPaste, AClipWhoseRecipeWasMissingAtCopyTimeIsLeftOut)
{
    // A default-made Uuid is a new random id, not a null one, so the clip now refers to a recipe
    // that does not exist.
    doc.clips[2].recipeId = juce::Uuid();
    clipboard.copyFrom (doc, { first, third }, juce::Uuid::null());
    // The copy still takes both clips; the one without a recipe drops out at the paste.
    EXPECT_EQ (clipboard.clips.size(), 2u);

    const auto result = clipboard.pasteInto (doc, 40.0, false, juce::Uuid::null());
    ASSERT_TRUE (result.pasted);
    ASSERT_EQ (result.clipIds.size(), 1u);
    EXPECT_EQ (clip (result.clipIds[0]).startBeat, 40.0);
}

TEST_F (SongClipboardPaste, ASingleClipGoesToTheSelectedPartOnlyWhenItIsCommittedMidi)
{
    struct Case
    {
        const char* name;
        Performance performance;
        bool pasted;
    };
    for (const auto& c : { Case { "committed MIDI", Performance::midi, true }, Case { "audio capture", Performance::audio, false },
                           Case { "not prepared", Performance::none, false } })
    {
        SCOPED_TRACE (c.name);
        const auto source = addClip (keys, 24.0, 4.0, recipeA, c.performance);
        clipboard.copyFrom (doc, { source }, juce::Uuid::null());
        const auto before = describe();

        // The cursor moves on with the number of clips, so the target range is empty and a refusal
        // comes from the kind of clip, not from an overlap. In the first case there are four
        // clips: 100 + 4 * 8 = 132.
        const auto result = clipboard.pasteInto (doc, 100.0 + (double) doc.clips.size() * 8.0, false, bass);
        EXPECT_EQ (result.pasted, c.pasted);
        if (c.pasted)
        {
            EXPECT_EQ (clip (result.clipIds.at (0)).partId, bass);
            EXPECT_TRUE (result.message.isEmpty());
        }
        else
        {
            EXPECT_EQ (result.message,
                       "Only committed MIDI clips can be pasted onto another instrument. Audio captures retain their original part.");
            EXPECT_EQ (describe(), before);
        }
        // Frees beats 24 to 28 of the part for the next case's clip.
        doc.removeClip (source);
    }
}

TEST_F (SongClipboardPaste, SeveralClipsKeepTheirPartsWhateverPartIsSelected)
{
    clipboard.copyFrom (doc, { first, third }, juce::Uuid::null());
    const auto result = clipboard.pasteInto (doc, 40.0, false, bass);
    ASSERT_TRUE (result.pasted);
    for (const auto& id : result.clipIds)
        EXPECT_EQ (clip (id).partId, keys);
}

TEST_F (SongClipboardPaste, PastesThatOverlapOrStartBelowZeroLeaveTheDocumentUntouched)
{
    struct Case
    {
        const char* name;
        double cursor;
        juce::String message;
    };
    for (const auto& c : { Case { "over the second clip", 10.0, "Paste would overlap an existing clip. Choose an empty range or another part." },
                           Case { "before beat 0", -4.0, "Paste would overlap an existing clip. Choose an empty range or another part." } })
    {
        SCOPED_TRACE (c.name);
        // With the cursor at 10 the third clip would land at 26, which is free, and the first at
        // 10, inside the second clip. The free one is listed first, so placing clips one by one
        // until a clash would leave it behind and change the description.
        clipboard.copyFrom (doc, { third, first }, juce::Uuid::null());
        const auto before = describe();
        const auto result = clipboard.pasteInto (doc, c.cursor, false, juce::Uuid::null());
        EXPECT_FALSE (result.pasted);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (describe(), before);
    }
}

TEST_F (SongClipboardPaste, ASectionPastesWithItsClipsAndRefusesANegativeStartSilentlyAndAnOverlapWithAMessage)
{
    const auto section = addSection (8.0, 8.0, "Verse");
    doc.clips[1].sectionId = section;
    // The first clip lies outside the section and is passed as selected to show that a given
    // section takes precedence over the selected clips.
    clipboard.copyFrom (doc, { first }, section);
    ASSERT_EQ (clipboard.sections.size(), 1u);
    ASSERT_EQ (clipboard.clips.size(), 1u) << "the section's clips, not the selected ones";
    EXPECT_EQ (clipboard.originBeat, 8.0);

    const auto before = describe();
    // A start of -4 is refused with an empty message, unlike the overlap below.
    const auto negative = clipboard.pasteInto (doc, 4.0 - 8.0, false, juce::Uuid::null());
    EXPECT_FALSE (negative.pasted);
    EXPECT_TRUE (negative.message.isEmpty());
    EXPECT_EQ (describe(), before);

    // The section would cover beats 12 to 20 and so run into the existing one, which ends at 16.
    const auto overlapping = clipboard.pasteInto (doc, 12.0, false, juce::Uuid::null());
    EXPECT_FALSE (overlapping.pasted);
    EXPECT_EQ (overlapping.message, "Paste needs an empty section range.");
    EXPECT_EQ (describe(), before);

    // This starts a hair before the old section's end, and the pasted clip would lie across the
    // third clip at 16 to 20. Beat 24 below is past both.
    const auto pasted = clipboard.pasteInto (doc, 16.0 - 0.5e-5, false, juce::Uuid::null());
    EXPECT_FALSE (pasted.pasted) << "the new section would overlap the third clip";
    const auto placed = clipboard.pasteInto (doc, 24.0, false, juce::Uuid::null());
    ASSERT_TRUE (placed.pasted);
    ASSERT_EQ (doc.sections.size(), 2u);
    EXPECT_EQ (doc.sections[1].startBeat, 24.0);
    EXPECT_EQ (clip (placed.clipIds.at (0)).sectionId, doc.sections[1].id) << "the pasted clip lies in the pasted section";
}

TEST_F (SongClipboardPaste, ClipAutomationIsCutToTheCopiedRangeAndFollowsThePastedClip)
{
    SongAutomationLane lane;
    lane.address.ownerId = juce::Uuid();
    lane.address.parameterId = "gain";
    // The lane belongs to this one clip, so the pasted lane has to name the pasted clip instead.
    lane.address.occurrenceId = second;
    AutomationEnvelope envelope;
    envelope.startBeat = 4.0;
    envelope.lengthBeats = 20.0;
    // Point beats count from the envelope's start, so this ramp rises from 0 at beat 4 to 1 at
    // beat 24.
    envelope.points = { AutomationPoint { 0.0, 0.0f }, AutomationPoint { 20.0, 1.0f } };
    lane.envelopes.push_back (envelope);
    doc.automationLanes.push_back (lane);

    clipboard.copyFrom (doc, { second }, juce::Uuid::null());
    ASSERT_EQ (clipboard.lanes.size(), 1u);
    ASSERT_EQ (clipboard.lanes[0].envelopes.size(), 1u);
    // The envelope is cut to the clip's own range, beats 8 to 16.
    EXPECT_DOUBLE_EQ (clipboard.lanes[0].envelopes[0].startBeat, 8.0);
    EXPECT_DOUBLE_EQ (clipboard.lanes[0].envelopes[0].lengthBeats, 8.0);

    const auto result = clipboard.pasteInto (doc, 40.0, false, juce::Uuid::null());
    ASSERT_TRUE (result.pasted);
    ASSERT_EQ (doc.automationLanes.size(), 2u);
    const auto& pasted = doc.automationLanes[1];
    EXPECT_EQ (pasted.address.occurrenceId, result.clipIds.at (0));
    EXPECT_NE (pasted.id, lane.id);
    EXPECT_DOUBLE_EQ (pasted.envelopes.at (0).startBeat, 40.0);
    // The cut keeps the ramp's values at its edges: (8 - 4) / 20 = 0.2 at the start and (16 - 4) /
    // 20 = 0.6 at the end.
    EXPECT_NEAR (pasted.envelopes[0].valueAt (0.0), 0.2f, 1.0e-6);
    EXPECT_NEAR (pasted.envelopes[0].valueAt (8.0), 0.6f, 1.0e-6);
}

TEST_F (SongClipboardPaste, DuplicatesGoAfterTheLatestEndOfTheSelectedClips)
{
    const std::vector<juce::Uuid> selected { third, first };
    // The ends are 20 and 8; the later one counts, whatever the order of the selection.
    EXPECT_EQ (SongClipboard::latestEnd (doc, selected), 20.0);
    clipboard.copyFrom (doc, selected, juce::Uuid::null());
    const auto result = clipboard.pasteInto (doc, SongClipboard::latestEnd (doc, selected), true, juce::Uuid::null());
    ASSERT_TRUE (result.pasted);
    // The gap between the clips is kept: the origin is 0, so the third clip goes to 20 + 16 = 36
    // and the first to 20.
    EXPECT_EQ (clip (result.clipIds[0]).startBeat, 36.0);
    EXPECT_EQ (clip (result.clipIds[1]).startBeat, 20.0);
    EXPECT_EQ (recipesOf (result.clipIds), (std::vector<juce::Uuid> { recipeB, recipeA }));
}

} // namespace orvel::test::songClipboardTest
