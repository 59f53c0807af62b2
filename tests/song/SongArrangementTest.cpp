/*
 * Pins down how an arrangement derives start bars and totals from its list of sections, repairs
 * the numbers put into it, and survives a save and reload. The tests build sections as plain
 * values, hand them over by addSection, setSection or fromValueTree, and read the stored result
 * back through getSection, since a stored section may differ from the one given. The last test
 * uses a second thread to show that an edit waits for the lock set by setEditLock.
 */
#include "song/SongArrangement.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace songArrangementTest
{

using orvel::SongArrangement;
using Section = SongArrangement::Section;

namespace
{
Section bars (int length, const juce::String& name = {})
{
    Section s;
    s.lengthBars = length;
    s.name = name;
    return s;
}
} // namespace

TEST (SongArrangement, StartBarsTotalsAndBarLookupFollowTheLengths)
{
    SongArrangement a;
    for (int length : { 4, 8, 2 })
        a.addSection (bars (length));

    // Each start is the sum of the lengths before it: 0, then 4, then 4 + 8 = 12, with 14 bars in
    // all.
    EXPECT_EQ (a.getSection (0)->startBar, 0);
    EXPECT_EQ (a.getSection (1)->startBar, 4);
    EXPECT_EQ (a.getSection (2)->startBar, 12);
    EXPECT_EQ (a.getTotalBars(), 14);
    EXPECT_DOUBLE_EQ (a.getTotalBeats (4), 56.0);
    // 56 beats at 120 BPM last 56 x 60 / 120 = 28 s. A tempo of zero or less gives 0 seconds.
    EXPECT_DOUBLE_EQ (a.getTotalSeconds (4, 120.0), 28.0);
    EXPECT_DOUBLE_EQ (a.getTotalSeconds (4, 0.0), 0.0);
    EXPECT_DOUBLE_EQ (a.getTotalSeconds (4, -10.0), 0.0);

    struct Case
    {
        int bar, index;
    };
    // A section owns its start bar but not its end: bar 4 belongs to index 1, and bar 14, the
    // total, belongs to none.
    for (const auto c : { Case { 0, 0 }, Case { 3, 0 }, Case { 4, 1 }, Case { 11, 1 }, Case { 12, 2 }, Case { 13, 2 },
                          Case { 14, -1 }, Case { -1, -1 } })
        EXPECT_EQ (a.sectionIndexAtBar (c.bar), c.index) << c.bar;

    EXPECT_EQ (a.getSection (-1), nullptr);
    EXPECT_EQ (a.getSection (3), nullptr);
}

TEST (SongArrangement, NormalisationRepairsOutOfRangeNumbers)
{
    struct Case
    {
        int length, repeats;
        double crossfade;
        float chance, energy;
        int wantLength, wantRepeats;
        double wantCrossfade;
        float wantChance, wantEnergy;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    // Finite values go to the nearest limit, so a chance of 2 becomes 1 and a length of 0 becomes
    // 1. Values that are not finite take a fixed one instead: crossfade 0, chance 1, energy 0.5.
    // The last row shows that values in range stay as they are beside one that is repaired.
    const Case cases[] = {
        { 0, -3, -1.0, 2.0f, 0.7f, 1, 1, 0.0, 1.0f, 0.7f },
        { 5000000, 5000000, inf, -0.5f, 3.0f, SongArrangement::maxBars, SongArrangement::maxBars, 0.0, 0.0f, 1.0f },
        { 3, 2, std::nan (""), nanF, nanF, 3, 2, 0.0, 1.0f, 0.5f },
        { 2, 1, 4.5, 0.25f, -2.0f, 2, 1, 4.5, 0.25f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SongArrangement a;
        Section s;
        s.lengthBars = c.length;
        s.repeats = c.repeats;
        s.crossfadeBeats = c.crossfade;
        s.followChance = c.chance;
        s.energy = c.energy;
        a.addSection (s);
        const auto* got = a.getSection (0);
        SCOPED_TRACE (c.length);
        EXPECT_EQ (got->lengthBars, c.wantLength);
        EXPECT_EQ (got->repeats, c.wantRepeats);
        EXPECT_DOUBLE_EQ (got->crossfadeBeats, c.wantCrossfade);
        EXPECT_FLOAT_EQ (got->followChance, c.wantChance);
        EXPECT_FLOAT_EQ (got->energy, c.wantEnergy);
    }
}

TEST (SongArrangement, AtMost64SectionsFromEditsAndFromFiles)
{
    SongArrangement a;
    // The 65th add is ignored and pushes out no earlier section, so the last one is still named
    // 63.
    for (int i = 0; i < 65; ++i)
        a.addSection (bars (1, juce::String (i)));
    EXPECT_EQ (a.getNumSections(), 64);
    EXPECT_EQ (a.getSection (63)->name, "63");

    juce::ValueTree tree ("SongArrangement");
    // Loading cuts the tail in the same way and keeps children 0 to 63 out of 70.
    for (int i = 0; i < 70; ++i)
        tree.appendChild (juce::ValueTree ("Section").setProperty ("name", juce::String (i), nullptr), nullptr);
    SongArrangement b;
    b.fromValueTree (tree);
    EXPECT_EQ (b.getNumSections(), 64);
    EXPECT_EQ (b.getSection (63)->name, "63");
}

TEST (SongArrangement, PlainSequenceOnlyWithoutLoopRepeatsFollowOrMutes)
{
    SongArrangement a;
    a.addSection (bars (2));
    a.addSection (bars (2));
    EXPECT_TRUE (a.isPlainSequence());

    a.setLoopEnabled (true);
    EXPECT_FALSE (a.isPlainSequence());
    // Back to a plain sequence, so that each change below is the one thing that can break it.
    a.setLoopEnabled (false);

    struct Change
    {
        const char* what;
        void (*apply) (Section&);
    };
    const Change changes[] = { { "repeats", [] (Section& s) { s.repeats = 2; } },
                               { "follow", [] (Section& s) { s.followMode = 1; } },
                               { "muted", [] (Section& s) { s.muted = true; } } };
    for (const auto& change : changes)
    {
        // The change goes in through setSection on a copy. Restoring the original then shows that
        // the answer follows the current sections and does not stick.
        auto s = *a.getSection (1);
        const auto original = s;
        change.apply (s);
        a.setSection (1, s);
        EXPECT_FALSE (a.isPlainSequence()) << change.what;
        a.setSection (1, original);
        EXPECT_TRUE (a.isPlainSequence()) << change.what;
    }
}

TEST (SongArrangement, LookupsByIdAndFirstUnmuted)
{
    SongArrangement a;
    auto first = bars (1), second = bars (1);
    first.muted = true;
    second.id = juce::Uuid::null();
    a.addSection (first);
    a.addSection (second);
    EXPECT_EQ (a.indexOfSection (first.id), 0);
    EXPECT_EQ (a.indexOfSection (juce::Uuid::null()), -1) << "even though a section has the null id";
    EXPECT_EQ (a.indexOfSection (juce::Uuid()), -1);
    EXPECT_EQ (a.firstUnmutedSection(), 1);

    a.clear();
    EXPECT_EQ (a.getNumSections(), 0);
    EXPECT_EQ (a.firstUnmutedSection(), -1);
    EXPECT_EQ (a.getTotalBars(), 0);
}

TEST (SongArrangement, SavedFormRoundTripsAndReadsRepairs)
{
    SongArrangement a;
    a.setEnabled (true);
    a.setLoopEnabled (true);
    Section s = bars (3, "Verse");
    s.sceneIndex = 5;
    s.crossfadeBeats = 2.5;
    // Negative and too large for 32 bits, so a narrowing anywhere on the way would show.
    s.randomSeed = -1234567890123LL;
    s.energy = 0.8f;
    s.roleId = 2;
    s.repeats = 4;
    s.muted = true;
    s.followMode = 3;
    s.followChance = 0.25f;
    Section target = bars (2, "Chorus");
    s.followTarget = target.id;
    a.addSection (s);
    a.addSection (target);

    const auto tree = a.toValueTree();
    const auto first = tree.getChild (0);
    EXPECT_EQ (first["id"].toString(), s.id.toDashedString());
    EXPECT_EQ (first["id"].toString().length(), 36);
    EXPECT_EQ (first["id"].toString(), first["id"].toString().toLowerCase());
    // A section without a target saves the null id in dashed form, not an empty or absent
    // property.
    EXPECT_EQ (tree.getChild (1)["followTarget"].toString(), juce::Uuid::null().toDashedString());

    // Through XML text, as a project file carries it.
    SongArrangement b;
    // XML attributes bring every value back as text, so the reads below also cover conversion from
    // strings.
    b.fromValueTree (juce::ValueTree::fromXml (tree.toXmlString()));
    EXPECT_TRUE (b.isEnabled());
    EXPECT_TRUE (b.isLoopEnabled());
    ASSERT_EQ (b.getNumSections(), 2);
    const auto* r = b.getSection (0);
    EXPECT_EQ (r->id, s.id);
    EXPECT_EQ (r->name, "Verse");
    EXPECT_EQ (r->lengthBars, 3);
    EXPECT_EQ (r->sceneIndex, 5);
    EXPECT_DOUBLE_EQ (r->crossfadeBeats, 2.5);
    EXPECT_EQ (r->randomSeed, -1234567890123LL);
    EXPECT_FLOAT_EQ (r->energy, 0.8f);
    EXPECT_EQ (r->roleId, 2);
    EXPECT_EQ (r->repeats, 4);
    EXPECT_TRUE (r->muted);
    EXPECT_EQ (r->followMode, 3);
    EXPECT_EQ (r->followTarget, target.id);
    EXPECT_FLOAT_EQ (r->followChance, 0.25f);
    EXPECT_EQ (b.getSection (1)->startBar, 3);
    EXPECT_TRUE (b.getSection (1)->followTarget.isNull());

    // Missing or odd values: an empty id gets a fresh one, a stored start bar is replaced.
    juce::ValueTree odd ("SongArrangement");
    // 1e12 does not fit an int and must be limited to maxBars rather than wrap.
    odd.appendChild (juce::ValueTree ("Section").setProperty ("id", "", nullptr).setProperty ("lengthBars", 1e12, nullptr), nullptr);
    // A child of another type is passed over and takes no index.
    odd.appendChild (juce::ValueTree ("Other"), nullptr);
    // The stored start bar of 100 loses to the sum of the lengths before it, here maxBars, and the
    // absent length becomes 8.
    odd.appendChild (juce::ValueTree ("Section").setProperty ("startBar", 100, nullptr).setProperty ("repeats", -4, nullptr)
                         .setProperty ("followChance", 7.0, nullptr).setProperty ("energy", "nan", nullptr), nullptr);
    b.fromValueTree (odd);
    ASSERT_EQ (b.getNumSections(), 2);
    EXPECT_FALSE (b.getSection (0)->id.isNull());
    EXPECT_EQ (b.getSection (0)->lengthBars, SongArrangement::maxBars);
    EXPECT_EQ (b.getSection (1)->startBar, SongArrangement::maxBars);
    EXPECT_EQ (b.getSection (1)->lengthBars, 8);
    EXPECT_EQ (b.getSection (1)->repeats, 1);
    EXPECT_FLOAT_EQ (b.getSection (1)->followChance, 1.0f);
    EXPECT_FLOAT_EQ (b.getSection (1)->energy, 0.5f);
    // The earlier load had enabled b, so a missing flag resets it instead of leaving it.
    EXPECT_FALSE (b.isEnabled());

    // A tree of another type changes nothing.
    b.fromValueTree (juce::ValueTree ("SongDocument"));
    EXPECT_EQ (b.getNumSections(), 2);
}

TEST (SongArrangement, EditsHoldTheEditLock)
{
    // The clock thread reads the sections while it holds this lock; an edit from another thread
    // must wait for it.
    juce::CriticalSection lock;
    SongArrangement a;
    a.setEditLock (&lock);
    std::atomic<bool> added { false };
    {
        const juce::ScopedLock held (lock);
        std::atomic<pid_t> editorId { 0 };
        std::thread editor ([&] { editorId = orvel::test::currentThreadId(); a.addSection (bars (2)); added = true; });
        // The id must be known before the wait below can look at that thread; 0 means it has not
        // started yet.
        while (editorId.load() == 0)
            std::this_thread::yield();
        // The wait ends when the editor blocks or when the edit is done, and the check after it
        // tells which of the two happened.
        ASSERT_TRUE (orvel::test::waitUntilWaitingOnALock (editorId, [&] { return added.load(); })) << "the edit neither waited nor ended";
        EXPECT_FALSE (added.load());
        EXPECT_EQ (a.getNumSections(), 0);
        // Frees the lock until the end of this scope, because joining while it is held would never
        // return. On leaving, the lock is taken again and then released by held.
        const juce::ScopedUnlock released (lock);
        editor.join();
    }
    EXPECT_TRUE (added.load());
    EXPECT_EQ (a.getNumSections(), 1);
}

} // namespace songArrangementTest
