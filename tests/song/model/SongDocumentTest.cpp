/*
 * Checks how a song document repairs itself and how its editing calls change clips, sections,
 * recipes and automation together. Most tests start from SmallSong, whose beats are chosen so that
 * expected results can be worked out by hand, and then look items up again by id. Edits that must
 * be refused are compared through a text dump taken just before the call. Tests write to the lists
 * directly to set up a state, which bypasses the checks of the editing calls.
 */
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "song/model/SongTempoPointMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace songDocumentTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::SongAutomationLane;
using orvel::song::SongClip;
using orvel::song::SongDocument;
using orvel::song::SongPart;
using orvel::song::SongRecipe;
using orvel::song::SongSection;

namespace
{
// NaN compares false with everything, so a plain range check can let it through. The tests pass it
// in to show that it is handled separately.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The shortest length the tests expect to be accepted, about 0.00104 beats.
constexpr double tick = 1.0 / 960.0;

/** Every field of a document as text, to show an edit left it exactly as it was. */
juce::String describe (const SongDocument& d)
{
    // The lists are written in their stored order, so an edit that only reordered entries would
    // also change the text.
    juce::MemoryOutputStream s;
    s << d.id.toString() << "|" << d.revision << "|" << d.tempo << "|" << d.beatsPerBar << "|" << d.loopStartBeat << "|"
      << d.loopEndBeat << "|" << d.endBeat << "\n";
    for (const auto& x : d.sections)
        s << "S " << x.id.toString() << " " << x.name << " " << x.startBeat << " " << x.lengthBeats << "\n";
    for (const auto& x : d.parts)
        s << "P " << x.id.toString() << " " << x.endpointPort << "\n";
    for (const auto& x : d.recipes)
        s << "R " << x.id.toString() << " " << x.revision << " " << x.lengthBeats << " " << x.graph.toXmlString() << "\n";
    for (const auto& x : d.clips)
        s << "C " << x.id.toString() << " " << x.partId.toString() << " " << x.sectionId.toString() << " "
          << x.recipeId.toString() << " " << x.startBeat << " " << x.lengthBeats << " " << x.sourceOffsetBeats << " "
          << (int) x.status << " " << x.diagnostic << "\n";
    for (const auto& x : d.automationLanes)
        s << x.toValueTree().toXmlString();
    return s.toString();
}

/** One part, one recipe, one section [0, 16) holding a clip [4, 12) with offset 1 and a clip lane. */
struct SmallSong
{
    // The ids are made at random when the items are constructed, so they are kept here for the
    // tests to find the items again after an edit.
    SongDocument doc;
    juce::Uuid part, recipe, section, clip;

    SmallSong()
    {
        SongPart p;
        part = p.id;
        doc.parts.push_back (p);

        SongRecipe r;
        // Lets the split test recognise the contents of a copied graph.
        r.graph.setProperty ("marker", 7, nullptr);
        recipe = r.id;
        doc.recipes.push_back (r);

        SongSection s;
        s.startBeat = 0.0;
        s.lengthBeats = 16.0;
        section = s.id;
        doc.sections.push_back (s);

        // addClip() reads part, recipe and section, so these must be set by now.
        clip = addClip (4.0, 8.0);
        // One beat of the source lies before the clip's start. The clip can therefore be extended
        // to the left by one beat at most while its source stays aligned: from 4 to 3, but not to
        // 2.
        doc.clips.back().sourceOffsetBeats = 1.0;

        SongAutomationLane lane;
        lane.address.ownerId = juce::Uuid();
        lane.address.parameterId = "gain";
        // Binds the lane to this one clip. It follows the clip through moves, trims and splits,
        // and goes when the clip goes.
        lane.address.occurrenceId = clip;
        AutomationEnvelope e;
        e.startBeat = 4.0;
        e.lengthBeats = 8.0;
        AutomationPoint a;
        a.value = 0.25f;
        e.points = { a };
        lane.envelopes = { e };
        doc.automationLanes.push_back (lane);
        doc.normalise();
    }

    // Appends straight to the list, with no overlap check, no repair and no new document revision.
    // A clip placed outside [0, 16) still names the small song's section until a test changes
    // that.
    juce::Uuid addClip (double start, double length)
    {
        SongClip c;
        c.partId = part;
        c.recipeId = recipe;
        c.sectionId = section;
        c.startBeat = start;
        c.lengthBeats = length;
        doc.clips.push_back (c);
        return c.id;
    }

    // Returns an envelope of the first lane bound to the clip. A missing lane or index throws,
    // which fails the test instead of reading a stray element. The reference points into the
    // document, so it must not be kept across an edit that changes the lanes.
    const AutomationEnvelope& clipEnvelope (const juce::Uuid& clipId, size_t index = 0) const
    {
        for (const auto& lane : doc.automationLanes)
            if (lane.address.occurrenceId == clipId)
                return lane.envelopes.at (index);
        throw std::runtime_error ("no lane for the clip");
    }
};
} // namespace

TEST (SongDocument, NormaliseRepairsTheDocumentFields)
{
    struct Case
    {
        const char* what;
        std::function<void (SongDocument&)> set;
        std::function<void (const SongDocument&)> check;
    };
    // Values outside a range go to its nearest limit: 0 bars become 1, 40 become 32, and an end of
    // 0.0001 rises to one tick. NaN has no nearest limit, so the tempo falls back to 120.
    const Case cases[] = {
        { "bars 0", [] (SongDocument& d) { d.beatsPerBar = 0; }, [] (const SongDocument& d) { EXPECT_EQ (d.beatsPerBar, 1); } },
        { "bars 40", [] (SongDocument& d) { d.beatsPerBar = 40; }, [] (const SongDocument& d) { EXPECT_EQ (d.beatsPerBar, 32); } },
        { "tempo NaN", [] (SongDocument& d) { d.tempo = nan; }, [] (const SongDocument& d) { EXPECT_EQ (d.tempo, 120.0); } },
        { "tempo 5000", [] (SongDocument& d) { d.tempo = 5000.0; }, [] (const SongDocument& d) { EXPECT_EQ (d.tempo, 999.0); } },
        { "end tiny", [] (SongDocument& d) { d.endBeat = 0.0001; }, [] (const SongDocument& d) { EXPECT_EQ (d.endBeat, tick); } },
        { "loop end NaN",
          [] (SongDocument& d)
          {
              // The start is kept and only the end is replaced. The expected end lies just 10
              // beats further on, because positions stop at 1000000.
              d.loopStartBeat = 999990.0;
              d.loopEndBeat = nan;
          },
          [] (const SongDocument& d)
          {
              EXPECT_EQ (d.loopStartBeat, 999990.0);
              EXPECT_EQ (d.loopEndBeat, 1000000.0);
          } },
        { "revision 0", [] (SongDocument& d) { d.revision = 0; }, [] (const SongDocument& d) { EXPECT_EQ (d.revision, 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongDocument d;
        c.set (d);
        d.normalise();
        c.check (d);
    }
}

TEST (SongDocument, NormaliseRenewsRepeatedIdsOnTheSecondHolderAndSortsSections)
{
    SongDocument d;
    SongSection late, early;
    // The later section stands first in the list and so counts as the first holder of the shared
    // id. It keeps the id, and the early one gets a new one although it comes first after sorting.
    // Sorting before the id check would turn this round and break references to the first holder.
    late.startBeat = 40.0;
    early.startBeat = 8.0;
    early.id = late.id;
    d.sections = { late, early };
    SongPart nullPart;
    nullPart.id = juce::Uuid::null();
    d.parts = { nullPart };
    d.normalise();

    ASSERT_EQ (d.sections.size(), 2u);
    EXPECT_EQ (d.sections[0].startBeat, 8.0);
    EXPECT_NE (d.sections[0].id, late.id);
    EXPECT_EQ (d.sections[1].id, late.id);
    EXPECT_FALSE (d.parts[0].id.isNull());
}

TEST (SongDocument, NormaliseMarksClipsOfMissingRecipesAndDropsTheirOrphanLanes)
{
    SmallSong s;
    const auto ready = s.addClip (20.0, 4.0);
    s.doc.findClip (ready)->status = SongClip::Status::Ready;
    // The clips stay in the document without their recipe and are marked as failed, so the user's
    // arrangement is not lost.
    s.doc.recipes.clear();
    s.doc.normalise();
    EXPECT_EQ (s.doc.findClip (s.clip)->status, SongClip::Status::UpdateFailed);
    EXPECT_EQ (s.doc.findClip (s.clip)->diagnostic, "Missing part or recipe");

    SmallSong t;
    const auto other = t.addClip (20.0, 4.0);
    t.doc.findClip (other)->status = SongClip::Status::Ready;
    // Removes the clip that owns the only lane, behind the document's back. The remaining clip is
    // Ready but has no performance, so the repair sets it back to Preparing.
    t.doc.clips.erase (t.doc.clips.begin());
    t.doc.normalise();
    EXPECT_EQ (t.doc.findClip (other)->status, SongClip::Status::Preparing);
    EXPECT_TRUE (t.doc.automationLanes.empty());
}

TEST (SongDocument, ContentEndIsTheLastEndOfSectionsAndClips)
{
    EXPECT_EQ (SongDocument().getContentEndBeat(), 0.0);
    SmallSong s;
    // The section ends at 16 and the first clip at 12, so the added clip decides the result with
    // 18 + 2 = 20.
    s.addClip (18.0, 2.0);
    EXPECT_EQ (s.doc.getContentEndBeat(), 20.0);
}

TEST (SongDocument, ClipPlacementTouchesWithinTheToleranceAndRefusesShortLengths)
{
    SmallSong s;
    struct Case { double start, length; bool placeable; };
    // The existing clip covers [4, 12). An overlap of 1e-10 beats counts as touching, which
    // absorbs rounding in computed positions, while 1e-8 is a real overlap. A length of 1/1000 is
    // below one tick of 1/960, and 999999 + 2 passes the last allowed beat.
    for (const auto& c : { Case { 12.0, 4.0, true }, Case { 12.0 - 1.0e-10, 4.0, true }, Case { 12.0 - 1.0e-8, 4.0, false },
                           Case { 0.0, 4.0 - 1.0e-10, true }, Case { 20.0, 1.0 / 1000.0, false }, Case { 20.0, tick, true },
                           Case { -1.0, 1.0, false }, Case { nan, 1.0, false }, Case { 999999.0, 2.0, false } })
        EXPECT_EQ (s.doc.canPlaceClip (s.part, juce::Uuid::null(), c.start, c.length), c.placeable) << c.start << " " << c.length;
    // The second id names a clip to ignore. Without it, [6, 10) would collide with the clip's own
    // present range [4, 12).
    EXPECT_TRUE (s.doc.canPlaceClip (s.part, s.clip, 6.0, 4.0));
    // A part id that is not in the document is refused even where the beats are free.
    EXPECT_FALSE (s.doc.canPlaceClip (juce::Uuid(), juce::Uuid::null(), 20.0, 4.0));
}

TEST (SongDocument, RefusedEditsLeaveTheDocumentExactlyAsItWas)
{
    struct Case
    {
        const char* what;
        std::function<bool (SmallSong&)> edit; // true when the edit reported success
    };
    // The text is taken inside the edit functions, after their own setup, so that only the refused
    // call is compared and not the items added for it.
    const Case cases[] = {
        { "move onto another clip",
          [] (SmallSong& s)
          {
              s.addClip (20.0, 4.0);
              const auto before = describe (s.doc);
              // The clip is 8 beats long and would cover [18, 26), across the one at [20, 24).
              const bool done = s.doc.moveClip (s.clip, juce::Uuid::null(), 18.0);
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "left trim before the performance",
          [] (SmallSong& s)
          {
              const auto before = describe (s.doc);
              // Starting 2 beats earlier with the source kept aligned would need an offset of 1 -
              // 2 = -1.
              const bool done = s.doc.setClipRange (s.clip, true, 2.0, 10.0);
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "split too near the start",
          [] (SmallSong& s)
          {
              const auto before = describe (s.doc);
              // The first split would leave a left half of half a tick. The NaN split runs only if
              // the first one was refused, as it should be, because || stops at the first true
              // operand.
              const bool done = ! s.doc.splitClip (s.clip, 4.0 + tick / 2.0).isNull() || ! s.doc.splitClip (s.clip, nan).isNull();
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "remove an unknown clip",
          [] (SmallSong& s)
          {
              const auto before = describe (s.doc);
              const bool done = s.doc.removeClip (juce::Uuid());
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "duplicate a section over its source",
          [] (SmallSong& s)
          {
              const auto before = describe (s.doc);
              // The copy would start at 15, inside its source [0, 16).
              const bool done = ! s.doc.duplicateSection (s.section, false, true, 15.0).isNull();
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "resize into the next section without ripple",
          [] (SmallSong& s)
          {
              SongSection next;
              next.startBeat = 16.0;
              next.lengthBeats = 8.0;
              s.doc.sections.push_back (next);
              const auto before = describe (s.doc);
              const bool done = s.doc.resizeSection (s.section, false, false, 20.0);
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "the 10,001st clip",
          [] (SmallSong& s)
          {
              // The filler clips lie end to end from beat 1001 on, so beat 500 is free and the
              // full list is the only reason to refuse.
              while (s.doc.clips.size() < SongDocument::maxListEntries)
                  s.addClip (1000.0 + (double) s.doc.clips.size(), 1.0);
              const auto before = describe (s.doc);
              const bool done = ! s.doc.duplicateClip (s.clip, true, 500.0).isNull();
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
        { "a split that would pass 10,000 lanes",
          [] (SmallSong& s)
          {
              // The right half needs a lane of its own, so the split has to check the lane limit
              // before it changes a clip or recipe. The empty lanes stay because nothing
              // normalises the document here.
              while (s.doc.automationLanes.size() < SongDocument::maxListEntries)
                  s.doc.automationLanes.push_back (SongAutomationLane());
              const auto before = describe (s.doc);
              const bool done = ! s.doc.splitClip (s.clip, 8.0).isNull();
              EXPECT_EQ (describe (s.doc), before);
              return done;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh song for each case, since the setups leave extra clips, sections or lanes
        // behind.
        SmallSong s;
        EXPECT_FALSE (c.edit (s));
    }
}

TEST (SongDocument, SplittingGivesTwoHalvesWithTheirOwnRecipesAndLanes)
{
    SmallSong s;
    const auto revision = s.doc.revision;
    const auto right = s.doc.splitClip (s.clip, 6.0);
    ASSERT_FALSE (right.isNull());
    // Looked up only after the split, because adding the right half can reallocate the clip list
    // and leave earlier references dangling.
    const auto& l = *s.doc.findClip (s.clip);
    const auto& r = *s.doc.findClip (right);
    EXPECT_EQ (l.startBeat, 4.0);
    EXPECT_EQ (l.lengthBeats, 2.0);
    EXPECT_EQ (l.sourceOffsetBeats, 1.0);
    EXPECT_EQ (r.startBeat, 6.0);
    EXPECT_EQ (r.lengthBeats, 6.0);
    // The right half starts 2 beats into the clip, so its offset is 1 + (6 - 4) = 3 and it plays
    // on where the left half stops.
    EXPECT_EQ (r.sourceOffsetBeats, 3.0);
    EXPECT_NE (l.recipeId, r.recipeId);
    ASSERT_NE (s.doc.findRecipe (r.recipeId), nullptr);
    // The recipe graph was copied, not shared.
    EXPECT_FALSE (s.doc.findRecipe (r.recipeId)->graph == s.doc.findRecipe (l.recipeId)->graph);
    EXPECT_EQ ((int) s.doc.findRecipe (r.recipeId)->graph["marker"], 7);
    // Clips, recipes and lanes all changed, yet the split counts as one revision.
    EXPECT_EQ (s.doc.revision, revision + 1);

    // The envelope [4, 12) is cut at the same beat as the clip, into [4, 6) and [6, 12).
    EXPECT_EQ (s.clipEnvelope (s.clip).startBeat, 4.0);
    EXPECT_EQ (s.clipEnvelope (s.clip).lengthBeats, 2.0);
    EXPECT_EQ (s.clipEnvelope (right).startBeat, 6.0);
    EXPECT_EQ (s.clipEnvelope (right).lengthBeats, 6.0);
}

TEST (SongDocument, TrimsKeepOrMoveTheClipAutomation)
{
    SmallSong s;
    // A right trim keeps the source aligned and cuts the lane to the clip.
    ASSERT_TRUE (s.doc.setClipRange (s.clip, true, 5.0, 3.0));
    // The start moves from 4 to 5, so the offset grows by the same beat, from 1 to 2. The envelope
    // stays at its beats and is cut to the new range [5, 8).
    EXPECT_EQ (s.doc.findClip (s.clip)->sourceOffsetBeats, 2.0);
    EXPECT_EQ (s.clipEnvelope (s.clip).startBeat, 5.0);
    EXPECT_EQ (s.clipEnvelope (s.clip).lengthBeats, 3.0);

    // The refused left trim is accepted as a move and carries the automation with the start.
    SmallSong t;
    ASSERT_FALSE (t.doc.setClipRange (t.clip, true, 2.0, 10.0));
    // With false the offset need not follow the start, so it stays at 1. The envelope shifts by 2
    // beats and keeps its length of 8, although the clip is now 10 long.
    ASSERT_TRUE (t.doc.setClipRange (t.clip, false, 2.0, 10.0));
    EXPECT_EQ (t.doc.findClip (t.clip)->sourceOffsetBeats, 1.0);
    EXPECT_EQ (t.clipEnvelope (t.clip).startBeat, 2.0);
    EXPECT_EQ (t.clipEnvelope (t.clip).lengthBeats, 8.0);
}

TEST (SongDocument, MovingAClipCarriesItsLaneAndSetsItsSection)
{
    SmallSong s;
    SongSection later;
    later.startBeat = 32.0;
    later.lengthBeats = 8.0;
    s.doc.sections.push_back (later);
    // The start alone decides the section. The clip covers [33, 41) and reaches past the section's
    // end at 40, but still belongs to it.
    ASSERT_TRUE (s.doc.moveClip (s.clip, juce::Uuid::null(), 33.0));
    EXPECT_EQ (s.doc.findClip (s.clip)->sectionId, later.id);
    EXPECT_EQ (s.clipEnvelope (s.clip).startBeat, 33.0);
    ASSERT_TRUE (s.doc.moveClip (s.clip, juce::Uuid::null(), 100.0));
    // No section covers beat 100, so the old section id has to be cleared and not left in place.
    EXPECT_TRUE (s.doc.findClip (s.clip)->sectionId.isNull());
}

TEST (SongDocument, RecipeChangesAndRemovalsFollowTheirRules)
{
    SmallSong s;
    const auto locked = s.addClip (20.0, 4.0);
    s.doc.findClip (locked)->lockedNotes = true;
    s.doc.findClip (locked)->status = SongClip::Status::CaptureRequired;
    s.doc.findClip (s.clip)->status = SongClip::Status::UpdateFailed;
    s.doc.findClip (s.clip)->diagnostic = "x";

    const auto revision = s.doc.revision;
    // Both clips use this recipe. The unlocked one has to be prepared again and loses its old
    // diagnostic, while the one with locked notes keeps its status.
    s.doc.markRecipeChanged (s.recipe);
    EXPECT_EQ (s.doc.findRecipe (s.recipe)->revision, 2);
    EXPECT_EQ (s.doc.findClip (s.clip)->status, SongClip::Status::Preparing);
    EXPECT_TRUE (s.doc.findClip (s.clip)->diagnostic.isEmpty());
    EXPECT_EQ (s.doc.findClip (locked)->status, SongClip::Status::CaptureRequired);
    s.doc.markRecipeChanged (juce::Uuid());
    EXPECT_EQ (s.doc.revision, revision + 2);

    ASSERT_TRUE (s.doc.makeRecipeIndependent (s.clip));
    EXPECT_NE (s.doc.findClip (s.clip)->recipeId, s.recipe);
    ASSERT_TRUE (s.doc.removeClip (s.clip));
    EXPECT_EQ (s.doc.findClip (s.clip), nullptr);
    EXPECT_TRUE (s.doc.automationLanes.empty());
    // The copy made for the removed clip stays in the list beside the original, which the locked
    // clip still uses. Removing a clip does not remove its recipe.
    EXPECT_EQ (s.doc.recipes.size(), 2u);
}

TEST (SongDocument, DuplicatingASectionAtItsEndCopiesClipsAndAutomation)
{
    SmallSong s;
    SongAutomationLane songLane;
    songLane.address = orvel::song::songTempoAddress();
    AutomationEnvelope e;
    e.startBeat = 2.0;
    e.lengthBeats = 4.0;
    AutomationPoint p;
    p.value = 0.5f;
    e.points = { p };
    songLane.envelopes = { e };
    s.doc.automationLanes.push_back (songLane);

    // The copy starts where the source ends, so everything in it shifts by 16 beats: the clip from
    // 4 to 20 and the tempo envelope from [2, 6) to [18, 22).
    const auto copy = s.doc.duplicateSection (s.section, false, true, 16.0);
    ASSERT_FALSE (copy.isNull());
    EXPECT_EQ (s.doc.findSection (copy)->startBeat, 16.0);
    ASSERT_EQ (s.doc.clips.size(), 2u);
    const auto& made = s.doc.clips[1];
    EXPECT_EQ (made.startBeat, 20.0);
    EXPECT_EQ (made.sectionId, copy);
    EXPECT_NE (made.recipeId, s.recipe);
    EXPECT_EQ (s.clipEnvelope (made.id).startBeat, 20.0);
    // The tempo lane now holds 160 BPM over [2, 6) and over [18, 22).
    const auto map = orvel::song::buildSongTempoMap (s.doc);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (19.0), 160.0);
    // Beat 17 lies between the two envelopes, where the document's own tempo of 120 applies.
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (17.0), 120.0);
}

TEST (SongDocument, ResizingWithRippleMovesLaterSectionsAndClips)
{
    SmallSong s;
    SongSection next;
    next.startBeat = 16.0;
    next.lengthBeats = 8.0;
    s.doc.sections.push_back (next);
    const auto later = s.addClip (16.0, 4.0);
    // addClip() assigned the first section. The clip must belong to the next one to be carried
    // along with it.
    s.doc.findClip (later)->sectionId = next.id;

    // The section grows from 16 to 20 beats, so what follows moves by 4.
    ASSERT_TRUE (s.doc.resizeSection (s.section, true, false, 20.0));
    EXPECT_EQ (s.doc.findSection (next.id)->startBeat, 20.0);
    EXPECT_EQ (s.doc.findClip (later)->startBeat, 20.0);

    // Shrinking without ripple cuts the section's clips at the new end and drops those beyond it.
    ASSERT_TRUE (s.doc.resizeSection (s.section, false, false, 6.0));
    EXPECT_EQ (s.doc.findClip (s.clip)->lengthBeats, 2.0);
    EXPECT_EQ (s.clipEnvelope (s.clip).lengthBeats, 2.0);
    // The clip starts at 4, beyond the new end at 3, so no part of it is left to keep.
    ASSERT_TRUE (s.doc.resizeSection (s.section, false, false, 3.0));
    EXPECT_EQ (s.doc.findClip (s.clip), nullptr);
}

TEST (SongDocument, DeletingTheLastSectionErasesItsAutomationAndMovesNothing)
{
    SmallSong s;
    SongAutomationLane songLane;
    songLane.address = orvel::song::songTempoAddress();
    AutomationEnvelope e;
    e.startBeat = 0.0;
    e.lengthBeats = 16.0;
    AutomationPoint p;
    p.value = 0.5f;
    e.points = { p };
    songLane.envelopes = { e };
    s.doc.automationLanes.push_back (songLane);

    ASSERT_TRUE (s.doc.deleteSection (s.section, true, true));
    EXPECT_TRUE (s.doc.sections.empty());
    EXPECT_TRUE (s.doc.clips.empty());
    // The clip's lane is gone with its clip. The tempo lane belongs to no clip and stays, but its
    // envelope [0, 16) lay wholly inside the deleted section.
    ASSERT_EQ (s.doc.automationLanes.size(), 1u);
    EXPECT_TRUE (s.doc.automationLanes[0].envelopes.empty());
    // The id no longer names a section, so a repeated delete reports failure.
    EXPECT_FALSE (s.doc.deleteSection (s.section, true, true));
}

} // namespace songDocumentTest
