/*
 * Checks that a song document survives being written to a tree and read back, that reading repairs
 * what it can, and that it rejects what it cannot accept. Reading returns an error text, empty on
 * success, and must leave the target as it was on failure. Performances are written once in a list
 * of their own, however many clips play them, and their encoded trees are cached between writes.
 * Several tests damage a written tree on purpose: a ValueTree is a handle to shared data, so
 * changing a child changes the tree it came from.
 */
#include "song/model/SongDocument.h"

#include <gtest/gtest.h>

namespace songDocumentTreeTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::PerformanceRevision;
using orvel::song::SongAutomationLane;
using orvel::song::SongClip;
using orvel::song::SongDocument;
using orvel::song::SongPart;
using orvel::song::SongRecipe;
using orvel::song::SongSection;

namespace
{
// Places a note every half beat, with pitches cycling through 60 to 71. The 16 notes used below
// start at beats 0 to 7.5 and so fit a clip of 8 beats. The result is const because several clips
// may hold the same object.
std::shared_ptr<const PerformanceRevision> makePerformance (int notes)
{
    auto p = std::make_shared<PerformanceRevision>();
    for (int i = 0; i < notes; ++i)
        p->events.push_back ({ i * 0.5, juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100) });
    return p;
}

/** A document with every list filled; two clips share one performance. */
SongDocument makeSong()
{
    // Ids are made anew on each call, so two songs from here have the same shape but are never
    // equal.
    SongDocument d;
    d.tempo = 97.5;
    d.loopEnabled = true;
    d.loopEndBeat = 24.0;
    SongSection s;
    s.name = "Verse";
    s.startBeat = 8.0;
    d.sections.push_back (s);
    SongPart p;
    p.endpointNodeId = juce::Uuid();
    p.endpointPort = 3;
    p.colour = 0xff102030;
    d.parts.push_back (p);
    SongRecipe r;
    r.graph.appendChild (juce::ValueTree ("Node").setProperty ("kind", "synth", nullptr), nullptr);
    r.seed = 42;
    d.recipes.push_back (r);
    const auto shared = makePerformance (16);
    // The clips cover [8, 16) and [16, 24): they touch without overlapping on their shared part.
    for (double start : { 8.0, 16.0 })
    {
        SongClip c;
        c.partId = p.id;
        c.recipeId = r.id;
        c.sectionId = s.id;
        c.startBeat = start;
        c.lengthBeats = 8.0;
        c.status = SongClip::Status::Ready;
        c.performance = shared;
        d.clips.push_back (c);
    }
    SongAutomationLane lane;
    lane.address.ownerId = juce::Uuid();
    lane.address.parameterId = "gain";
    AutomationEnvelope e;
    AutomationPoint a;
    a.value = 0.75f;
    e.points = { a };
    lane.envelopes = { e };
    d.automationLanes.push_back (lane);
    d.legacyBackup = juce::ValueTree ("SongArrangement");
    d.normalise();
    return d;
}
} // namespace

TEST (SongDocumentTree, WritingReadingAndWritingAgainGivesAnEqualTree)
{
    auto song = makeSong();
    const auto first = song.toValueTree();
    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, first), "");
    EXPECT_TRUE (read.toValueTree().isEquivalentTo (first)) << first.toXmlString() << read.toValueTree().toXmlString();
    EXPECT_EQ (read.id, song.id);
    // This colour has its top bit set and does not fit a signed 32-bit integer, so the check would
    // show a value damaged by sign on the way.
    EXPECT_EQ (read.parts[0].colour, 0xff102030u);
    EXPECT_EQ ((juce::String) read.recipes[0].graph.getChild (0)["kind"], "synth");
    EXPECT_TRUE (read.legacyBackup.hasType ("SongArrangement"));

    // The clips share one written performance and one object after reading.
    EXPECT_EQ (first.getChildWithName ("Performances").getNumChildren(), 1);
    ASSERT_NE (read.clips[0].performance, nullptr);
    // Compares the pointers. Two equal performances loaded separately would fail here.
    EXPECT_EQ (read.clips[0].performance, read.clips[1].performance);
    EXPECT_EQ (read.clips[0].performance->events.size(), 16u);
}

TEST (SongDocumentTree, ASecondWriteReusesTheCachedPerformanceTree)
{
    auto song = makeSong();
    const auto first = song.toValueTree();
    ASSERT_EQ (song.performanceTreeCache.size(), 1u);
    // Comparing trees with == asks whether they are the same object, and isEquivalentTo() compares
    // contents. Keeping this handle also keeps the old tree alive, so a new one cannot pass for
    // it.
    const auto cachedTree = song.performanceTreeCache.begin()->second.second;
    const auto second = song.toValueTree();
    EXPECT_TRUE (second.isEquivalentTo (first));
    // The same cached tree object was reused, not encoded again, and the written copy is separate.
    EXPECT_TRUE (song.performanceTreeCache.begin()->second.second == cachedTree);
    // The tree handed out must be a copy. A caller that changed it would otherwise change the
    // cache and with it later writes.
    EXPECT_FALSE (second.getChildWithName ("Performances").getChild (0) == cachedTree);

    // A clip that plays a new performance gets it encoded and the dropped one leaves the cache.
    const auto replacement = makePerformance (3);
    for (auto& c : song.clips)
        c.performance = replacement;
    // Called only for its effect on the cache. Both clips dropped the old performance, so its
    // entry has to go or the cache would grow with each replacement.
    song.toValueTree();
    EXPECT_EQ (song.performanceTreeCache.size(), 1u);
    EXPECT_FALSE (song.performanceTreeCache.begin()->second.second == cachedTree);
}

TEST (SongDocumentTree, ClipStatusesAreLimitedAndRepaired)
{
    auto song = makeSong();
    auto tree = song.toValueTree();
    auto clips = tree.getChildWithName ("Clips");
    clips.getChild (0).setProperty ("status", 7, nullptr);
    clips.getChild (1).setProperty ("status", -3, nullptr);
    // With no performances to find, neither clip could stay Ready, so the results show both the
    // limiting of the number and the repair that follows.
    tree.getChildWithName ("Performances").removeAllChildren (nullptr);
    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    // 7 is above the known statuses and becomes UpdateFailed, which needs no performance and so
    // survives the repair.
    EXPECT_EQ (read.clips[0].status, SongClip::Status::UpdateFailed);
    EXPECT_EQ (read.clips[1].status, SongClip::Status::Preparing);

    // A Ready clip whose performance is missing ends up Preparing.
    clips.getChild (0).setProperty ("status", 1, nullptr);
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    EXPECT_EQ (read.clips[0].status, SongClip::Status::Preparing);
    EXPECT_EQ (read.clips[0].performance, nullptr);
}

TEST (SongDocumentTree, BadTreesFailWithTheirTextAndLeaveTheTargetAlone)
{
    const auto song = makeSong();
    // A second song with other ids than the target's. If a failed read let anything through, the
    // comparison with the target would show it.
    auto good = makeSong().toValueTree();

    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> make;
        const char* text;
    };
    const Case cases[] = {
        { "wrong type", [] { return juce::ValueTree ("Song"); }, "Not a Song document" },
        { "version 2",
          [&] { return good.createCopy().setProperty ("schemaVersion", 2, nullptr); }, "Unsupported Song document version" },
        { "10,001 clips",
          [&]
          {
              auto t = good.createCopy();
              auto list = t.getChildWithName ("Clips");
              // Runs until the list is one above the limit, counting the two clips already there.
              while (list.getNumChildren() <= (int) SongDocument::maxListEntries)
                  list.appendChild (juce::ValueTree ("Clip"), nullptr);
              return t;
          },
          "Song document exceeds item limit" },
        { "points over the whole-document budget",
          [&]
          {
              auto t = good.createCopy();
              // Lanes of one envelope with 10,000 points each: every list within its own limit,
              // the document as a whole one lane beyond the budget.
              auto lanes = t.getChildWithName ("SongAutomation");
              for (int i = 0; i <= (int) (SongDocument::maxTotalPointsRead / 10000); ++i)
              {
                  juce::ValueTree envelope ("AutomationEnvelope");
                  for (int j = 0; j < 10000; ++j)
                      envelope.appendChild (juce::ValueTree ("Point"), nullptr);
                  juce::ValueTree lane ("SongAutomationLane");
                  lane.appendChild (envelope, nullptr);
                  lanes.appendChild (lane, nullptr);
              }
              return t;
          },
          "Song document exceeds item limit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongDocument target = song;
        // Taken from the target itself, before the read that must fail.
        const auto before = target.toValueTree();
        EXPECT_EQ (SongDocument::fromValueTree (target, c.make()), c.text);
        EXPECT_TRUE (target.toValueTree().isEquivalentTo (before));
    }

    // Exactly 10,000 clips read.
    auto full = good.createCopy();
    auto list = full.getChildWithName ("Clips");
    // The added clips name no part or recipe. They are still read and kept, so only their number
    // matters at the limit.
    while (list.getNumChildren() < (int) SongDocument::maxListEntries)
        list.appendChild (juce::ValueTree ("Clip"), nullptr);
    SongDocument read;
    EXPECT_EQ (SongDocument::fromValueTree (read, full), "");
    EXPECT_EQ (read.clips.size(), SongDocument::maxListEntries);
}

TEST (SongDocumentTree, ARecipeWithoutAGraphReadsWithNone)
{
    auto tree = makeSong().toValueTree();
    auto recipe = tree.getChildWithName ("Recipes").getChild (0);
    recipe.removeChild (recipe.getChildWithName ("Graph"), nullptr);
    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    // A new recipe starts with a valid graph, so reading has to replace that default with an
    // invalid tree when the child is missing.
    EXPECT_FALSE (read.recipes[0].graph.isValid());
}

TEST (SongDocumentTree, SectionsReadInAnyOrderComeBackSorted)
{
    auto song = makeSong();
    SongSection early;
    early.startBeat = 0.0;
    early.lengthBeats = 8.0;
    // The song is not normalised again after this, so it is written with its sections out of
    // order.
    song.sections.push_back (early); // deliberately after the later section
    const auto tree = song.toValueTree();
    SongDocument read;
    ASSERT_EQ (SongDocument::fromValueTree (read, tree), "");
    ASSERT_EQ (read.sections.size(), 2u);
    EXPECT_EQ (read.sections[0].id, early.id);
    EXPECT_EQ (read.sections[1].startBeat, 8.0);
}

} // namespace songDocumentTreeTest
