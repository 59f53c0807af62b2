/*
 * Checks how a mastering chain record is written to a juce::ValueTree, read back, and migrated
 * from older trees. A record goes through stateToValueTree, optionally through XML text, and
 * returns through stateFromValueTree, which reports by its bool whether the tree was accepted.
 * migrateMasteringChain sits in front of the reader and turns an older tree into one the reader
 * accepts. The helpers build the two extremes, a root with nothing but its version and a record
 * with shifted values, and most expectations compare whole records. The tests share no mutable
 * state, so they can run in any order.
 */
#include "mastering/MasteringChainTree.h"
#include "mastering/ParameterSpec.h"

#include <gtest/gtest.h>

#include <random>

namespace masteringChainTreeTest
{

using namespace orvel::mastering;

namespace
{
// After this trip the properties are strings instead of ints and doubles, so reading the result
// exercises the text-to-number conversions that an in-memory tree skips.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. On a refused
// tree the test is marked failed but carries on with whatever the record then holds.
MasteringState read (const juce::ValueTree& tree)
{
    MasteringState state;
    EXPECT_TRUE (stateFromValueTree (tree, state));
    return state;
}

// The smallest tree the reader accepts. Tests add just the property or child under test, so
// everything else in the result comes from the reader's handling of missing data.
juce::ValueTree emptyVersion2()
{
    juce::ValueTree tree ("MasteringChain");
    tree.setProperty ("engineVersion", 2, nullptr);
    return tree;
}

// A sanitised record far from the factory settings in every field.
MasteringState unusualState()
{
    MasteringState s;
    const auto& rows = sharedParameterSpecs();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        // Spreads the rows over their ranges without randomness: row 0 gives 0.00, row 1 gives
        // 0.37, row 2 gives 0.74, and row 3 wraps (111 % 101) to 0.10. The 0.999 below keeps
        // continuous values under their maximum even when t reaches 1.
        const float t = static_cast<float> ((r * 37) % 101) / 100.0f;
        row.setter (s, row.discrete ? std::round (row.minimum + t * (row.maximum - row.minimum))
                                    : row.minimum + t * (row.maximum - row.minimum) * 0.999f);
    }
    s.quality = 1;
    s.order = { 3, 5, 0, 4, 1, 2 };
    s.locked = { true, false, true, true, false, false, true };
    // The writer sanitises what it stores, so a record that was not already sanitised could come
    // back different and break the exact comparisons in the round-trip tests.
    return sanitize (s);
}
} // namespace

// Pins names, positions and value types, since saved documents depend on them. Properties are
// looked up by index, so a reordering fails too, and the counts are asserted first so that an
// added or missing entry stops the test before the loops run.
TEST (MasteringChainTree, WritesTheDocumentedLayout)
{
    const auto tree = stateToValueTree (defaultState());
    ASSERT_TRUE (tree.hasType ("MasteringChain"));

    const char* rootKeys[] = { "engineVersion", "quality", "globalBypassed", "inputGainDb", "order" };
    ASSERT_EQ (tree.getNumProperties(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), rootKeys[i]);
    EXPECT_EQ (static_cast<int> (tree["engineVersion"]), 2);
    EXPECT_EQ (tree["quality"].toString(), "performance");
    // Names are joined by commas without spaces. The maximizer has a child node below but no place
    // in this text: six stages can be ordered, while seven modules are stored.
    EXPECT_EQ (tree["order"].toString(), "eq,clean,bass,dynamics,color,imager");

    const char* children[] = { "eq", "clean", "bass", "dynamics", "color", "imager", "maximizer" };
    ASSERT_EQ (tree.getNumChildren(), 7);
    for (int m = 0; m < 7; ++m)
    {
        const auto child = tree.getChild (m);
        EXPECT_EQ (child.getType().toString(), children[m]);
        EXPECT_EQ (child.getPropertyName (0).toString(), "enabled");
        EXPECT_EQ (child.getPropertyName (1).toString(), "locked");
    }

    const auto eq = tree.getChild (0);
    ASSERT_EQ (eq.getNumChildren(), 8);
    const char* bandKeys[] = { "frequency", "gain", "q", "type", "channel", "enabled", "dynamicRange", "threshold", "attack", "release" };
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (eq.getChild (7).getPropertyName (k).toString(), bandKeys[k]);
    EXPECT_EQ (static_cast<double> (eq.getChild (7)["frequency"]), 16000.0);
    // The in-memory tree must hold a real integer here, not a double with a whole value.
    EXPECT_TRUE (eq.getChild (7)["type"].isInt());

    const auto dynamics = tree.getChild (3);
    const char* dynamicsKeys[] = { "enabled", "locked", "multiband", "detectorHP", "crossover0", "crossover1", "crossover2" };
    ASSERT_EQ (dynamics.getNumProperties(), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (dynamics.getPropertyName (k).toString(), dynamicsKeys[k]);
    ASSERT_EQ (dynamics.getNumChildren(), 5);
    EXPECT_TRUE (dynamics.getChild (0).hasType ("Glue"));
    EXPECT_TRUE (dynamics.getChild (4).hasType ("Band"));
    // Child 0 is the Glue node, so child 1 is the first of the four Band nodes.
    EXPECT_EQ (static_cast<double> (dynamics.getChild (1)["range"]), 1.0);

    const auto imager = tree.getChild (5);
    const char* imagerKeys[] = { "enabled", "locked", "crossover0", "crossover1", "crossover2", "width0", "width1", "width2", "width3" };
    ASSERT_EQ (imager.getNumProperties(), 9);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ (imager.getPropertyName (k).toString(), imagerKeys[k]);

    auto finalize = defaultState();
    finalize.quality = 1;
    EXPECT_EQ (stateToValueTree (finalize)["quality"].toString(), "finalize");
}

// The caller passes a raw record and the writer repairs it on the way out: NaN gain becomes 0, an
// order that repeats one stage falls back to the default order, and a width of 7 is limited to 2.
TEST (MasteringChainTree, WritesSanitisedValues)
{
    auto s = defaultState();
    s.inputGainDb = std::numeric_limits<float>::quiet_NaN();
    s.order = { 0, 0, 0, 0, 0, 0 };
    s.width[1] = 7.0f;
    const auto tree = stateToValueTree (s);
    EXPECT_EQ (static_cast<double> (tree["inputGainDb"]), 0.0);
    EXPECT_EQ (tree["order"].toString(), "eq,clean,bass,dynamics,color,imager");
    EXPECT_EQ (static_cast<double> (tree.getChildWithName ("imager")["width1"]), 2.0);
}

// Comparison is exact, so each float must survive the text form unchanged. The third path also
// shows that migrating a current tree loses none of the record.
TEST (MasteringChainTree, RoundTripsThroughTreeAndXml)
{
    for (const auto& original : { defaultState(), unusualState() })
    {
        const auto tree = stateToValueTree (original);
        EXPECT_EQ (read (tree), original);
        EXPECT_EQ (read (throughXml (tree)), original);
        EXPECT_EQ (read (migrateMasteringChain (throughXml (tree))), original);
    }
    // Guards the loop above: if both records were equal, the second pass would prove nothing
    // beyond the first.
    EXPECT_NE (unusualState(), defaultState());
}

// Covers a newer version, a missing version, a NaN version, a wrong root type and an invalid tree.
TEST (MasteringChainTree, RefusesOtherTreesWithoutTouchingTheRecord)
{
    auto version3 = stateToValueTree (defaultState());
    version3.setProperty ("engineVersion", 3, nullptr);
    auto version1 = stateToValueTree (defaultState());
    version1.removeProperty ("engineVersion", nullptr);
    auto nanVersion = stateToValueTree (defaultState());
    nanVersion.setProperty ("engineVersion", std::numeric_limits<double>::quiet_NaN(), nullptr);
    auto renamed = stateToValueTree (defaultState());
    juce::ValueTree mixer ("Mixer");
    // Mixer receives valid properties and children, including engineVersion 2, so the root type is
    // the one thing left to refuse it for.
    mixer.copyPropertiesAndChildrenFrom (renamed, nullptr);

    const juce::ValueTree refused[] = { version3, version1, nanVersion, mixer, juce::ValueTree() };
    for (const auto& tree : refused)
    {
        // The record starts out different from the default values held in the trees, so a reader
        // that copied some fields before refusing would be caught.
        auto record = unusualState();
        EXPECT_FALSE (stateFromValueTree (tree, record)) << tree.toXmlString();
        EXPECT_EQ (record, unusualState());
    }
}

TEST (MasteringChainTree, AnEmptyVersion2TreeReadsAsFactorySettings)
{
    const auto state = read (emptyVersion2());
    EXPECT_EQ (state, defaultState());
    EXPECT_EQ (state.quality, 0);
}

TEST (MasteringChainTree, ReadsTheOrderText)
{
    struct Case
    {
        const char* text;
        // Stage indices in processing order, with eq 0, clean 1, bass 2, dynamics 3, color 4 and
        // imager 5. The text "dynamics,eq,clean,bass,color,imager" therefore reads as 3, 0, 1, 2,
        // 4, 5.
        std::array<int32_t, 6> expected;
    };
    // The first two texts are full permutations and are taken as written. The others are rejected
    // whole, not repaired: a missing name, the maximizer, a space, capitals, a duplicate or a
    // trailing comma each give the default order. The trailing comma case shows it best, because
    // its six names alone would be valid.
    const Case cases[] = {
        { "imager,color,dynamics,bass,clean,eq", { 5, 4, 3, 2, 1, 0 } },
        { "dynamics,eq,clean,bass,color,imager", { 3, 0, 1, 2, 4, 5 } },
        { "eq,clean,bass,dynamics,color", { 0, 1, 2, 3, 4, 5 } },
        { "eq,clean,bass,dynamics,color,maximizer", { 0, 1, 2, 3, 4, 5 } },
        { "eq, clean,bass,dynamics,color,imager", { 0, 1, 2, 3, 4, 5 } },
        { "EQ,clean,bass,dynamics,color,imager", { 0, 1, 2, 3, 4, 5 } },
        { "imager,imager,dynamics,bass,clean,eq", { 0, 1, 2, 3, 4, 5 } },
        { "imager,color,dynamics,bass,clean,eq,", { 0, 1, 2, 3, 4, 5 } },
        { "", { 0, 1, 2, 3, 4, 5 } },
    };
    for (const auto& c : cases)
    {
        auto tree = emptyVersion2();
        tree.setProperty ("order", c.text, nullptr);
        EXPECT_EQ (read (tree).order, c.expected) << c.text;
    }
}

// The match is case-sensitive, and the number 1 that the record uses for this setting is not
// accepted as text. Anything else in the table reads as 0.
TEST (MasteringChainTree, QualityIsFinalizeOnlyForTheExactText)
{
    const std::pair<const char*, int> cases[] = { { "finalize", 1 }, { "Finalize", 0 }, { "performance", 0 }, { "1", 0 } };
    for (const auto& [text, expected] : cases)
    {
        auto tree = emptyVersion2();
        tree.setProperty ("quality", text, nullptr);
        EXPECT_EQ (read (tree).quality, expected) << text;
    }
}

// Nodes are matched by type here, unlike the eq bands, which go by position. "Other" is skipped
// without using up a slot, so the bands receive -10, -20, -30 and -40, and the fifth Band node
// (-50) is dropped because the record holds four.
TEST (MasteringChainTree, DynamicsBandsComeFromBandChildrenOnly)
{
    auto tree = emptyVersion2();
    juce::ValueTree dynamics ("dynamics");
    const auto band = [] (const char* type, float threshold) {
        juce::ValueTree node (type);
        node.setProperty ("threshold", threshold, nullptr);
        return node;
    };
    dynamics.appendChild (band ("Glue", -5.0f), nullptr);
    dynamics.appendChild (band ("Band", -10.0f), nullptr);
    dynamics.appendChild (band ("Other", -15.0f), nullptr);
    for (float t : { -20.0f, -30.0f, -40.0f, -50.0f })
        dynamics.appendChild (band ("Band", t), nullptr);
    tree.appendChild (dynamics, nullptr);

    const auto state = read (tree);
    EXPECT_EQ (state.glue.threshold, -5.0f);
    // The Glue node carries no ratio, so this is the factory value: a node that is present may
    // still be incomplete.
    EXPECT_EQ (state.glue.ratio, 1.25f);
    const float expected[] = { -10.0f, -20.0f, -30.0f, -40.0f };
    for (size_t d = 0; d < 4; ++d)
        EXPECT_EQ (state.dynamicsBands[d].threshold, expected[d]);
}

// Eq bands are filled by child position whatever the node type, so "Whatever" at index 1 still
// sets band 1 to 100 Hz. Bands 3 to 7 have no node and keep their defaults.
TEST (MasteringChainTree, MissingEQBandsKeepTheFactoryValues)
{
    auto tree = emptyVersion2();
    juce::ValueTree eq ("eq");
    for (int b = 0; b < 3; ++b)
    {
        juce::ValueTree node (b == 1 ? "Whatever" : "Band");
        node.setProperty ("frequency", 50.0 * (b + 1), nullptr);
        node.setProperty ("type", 4, nullptr);
        eq.appendChild (node, nullptr);
    }
    tree.appendChild (eq, nullptr);

    const auto state = read (tree);
    for (size_t b = 0; b < 3; ++b)
    {
        EXPECT_EQ (state.eqBands[b].frequency, 50.0f * static_cast<float> (b + 1));
        EXPECT_EQ (state.eqBands[b].type, 4);
    }
    for (size_t b = 3; b < 8; ++b)
        EXPECT_EQ (state.eqBands[b], defaultState().eqBands[b]);
    // Concrete numbers are checked as well, because the loop above would still pass if the
    // defaults themselves changed.
    EXPECT_EQ (state.eqBands[7].frequency, 16000.0f);
    EXPECT_EQ (state.eqBands[7].type, eqLowPass);
    EXPECT_FALSE (state.eqBands[7].enabled);
}

TEST (MasteringChainTree, RepairsBadValuesFromADocument)
{
    // XML written by hand or by another program: non-finite and out-of-range numbers, bad integers.
    const auto xml = juce::String (R"(<MasteringChain engineVersion="2" inputGainDb="nan" order="bass,bass,eq,clean,color,imager">
          <eq enabled="0"><Band frequency="inf" gain="-1e400" q="0" type="99" channel="-4" threshold="1e39"/></eq>
          <clean lowHz="5000" highHz="1000"/>
          <dynamics crossover0="8000" crossover1="100" crossover2="nan"/>
          <imager width0="-3" width1="abc"/>
          <maximizer ceiling="3"/>
        </MasteringChain>)");
    // Every attribute arrives as text. The reader accepts the document and repairs it field by
    // field, so one bad value does not cause a refusal.
    const auto state = read (juce::ValueTree::fromXml (xml));

    EXPECT_EQ (state.inputGainDb, 0.0f);
    EXPECT_EQ (state.order, (std::array<int32_t, 6> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_FALSE (state.enabled[0]);
    EXPECT_EQ (state.eqBands[0].frequency, 1000.0f);
    EXPECT_EQ (state.eqBands[0].gain, 0.0f);
    EXPECT_EQ (state.eqBands[0].q, 0.1f);
    // Type 99 is replaced by 2 and not limited to the nearest valid type; 4 is accepted in another
    // test here.
    EXPECT_EQ (state.eqBands[0].type, 2);
    EXPECT_EQ (state.eqBands[0].channel, 0);
    EXPECT_EQ (state.eqBands[0].threshold, -24.0f);
    // The two limits arrive crossed, and highHz is raised to meet lowHz at 5000.
    EXPECT_EQ (state.clean.highHz, 5000.0f);
    // Crossovers must come out ascending: 8000 and 100 change places, and the slot given as nan
    // ends up above both.
    EXPECT_EQ (state.dynamicsCrossover, (std::array<float, 3> { 100, 8000, 8800 }));
    EXPECT_EQ (state.width[0], 0.0f);
    EXPECT_EQ (state.width[1], 0.0f); // text that is no number reads as 0
    EXPECT_EQ (state.maximizer.ceiling, 0.0f);
    // Sanitising again changes nothing, so callers can use a freshly read record without a further
    // pass.
    EXPECT_EQ (sanitize (state), state);

    // The same hazards as in-memory numbers (a double NaN or a huge double for an integer field).
    auto tree = stateToValueTree (defaultState());
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so the reader
    // has to check the value before the cast. A whole double such as 3.0 is still accepted as 3.
    tree.getChildWithName ("eq").getChild (2).setProperty ("type", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.getChildWithName ("eq").getChild (3).setProperty ("channel", 1.0e300, nullptr);
    tree.getChildWithName ("eq").getChild (4).setProperty ("type", 3.0, nullptr);
    const auto fromMemory = read (tree);
    EXPECT_EQ (fromMemory.eqBands[2].type, 2);
    EXPECT_EQ (fromMemory.eqBands[3].channel, 0);
    EXPECT_EQ (fromMemory.eqBands[4].type, 3);
}

// A juce::ValueTree is a handle to shared data, so even a const reference does not protect the
// caller's tree from changes. The order is made invalid on purpose, so a reader that wrote its
// repair back into the tree would be noticed.
TEST (MasteringChainTree, ReadingNeverModifiesTheTree)
{
    auto tree = stateToValueTree (unusualState());
    tree.setProperty ("order", "bass,bass,bass,bass,bass,bass", nullptr);
    tree.setProperty ("inputGainDb", 500.0, nullptr);
    const auto before = tree.createCopy();

    MasteringState state;
    ASSERT_TRUE (stateFromValueTree (tree, state));
    (void) migrateMasteringChain (tree);
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

// An old tree migrates to factory settings plus one flag. Bypass is set when the global flag is
// true or when all four stage flags are true; an absent stage flag counts as not bypassed, as
// "last one missing" shows.
TEST (MasteringChainMigration, Version1KeepsOnlyTheBypass)
{
    struct Case
    {
        const char* name;
        std::array<int, 4> stageFlags; // -1: absent
        int globalBypassed;            // -1: absent
        bool expectedBypass;
    };
    const Case cases[] = {
        { "all four stages bypassed", { 1, 1, 1, 1 }, -1, true },
        { "three of four", { 1, 1, 1, 0 }, -1, false },
        { "last one missing", { 1, 1, 1, -1 }, -1, false },
        { "first false, rest true", { 0, 1, 1, 1 }, -1, false },
        { "global flag alone", { -1, -1, -1, -1 }, 1, true },
        { "nothing", { -1, -1, -1, -1 }, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree old ("MasteringChain");
        old.setProperty ("inputGainDb", 12.0, nullptr); // an old setting that does not survive
        // A value of -1 writes no property at all, which keeps "absent" distinct from "present but
        // false".
        for (int i = 0; i < 4; ++i)
            if (c.stageFlags[(size_t) i] >= 0)
                old.setProperty ("stageBypassed_" + juce::String (i), c.stageFlags[(size_t) i] != 0, nullptr);
        if (c.globalBypassed >= 0)
            old.setProperty ("globalBypassed", c.globalBypassed != 0, nullptr);
        const auto before = old.createCopy();

        const auto migrated = migrateMasteringChain (old);
        EXPECT_TRUE (old.isEquivalentTo (before));
        EXPECT_EQ (static_cast<int> (migrated["engineVersion"]), 2);
        EXPECT_FALSE (migrated.hasProperty ("hostMasterGainDb"));
        EXPECT_FALSE (migrated.getChildWithName ("MasteringSession").isValid());

        auto expected = defaultState();
        expected.globalBypassed = c.expectedBypass;
        // Comparing the whole record also proves that the 12 dB input gain was discarded.
        EXPECT_EQ (read (migrated), expected);
    }

    // An explicit version 1 is treated like a missing version. The quality text would be valid in
    // version 2, yet it is dropped as well.
    juce::ValueTree explicitVersion1 ("MasteringChain");
    explicitVersion1.setProperty ("engineVersion", 1, nullptr);
    explicitVersion1.setProperty ("quality", "finalize", nullptr);
    EXPECT_EQ (read (migrateMasteringChain (explicitVersion1)), defaultState());
}

TEST (MasteringChainMigration, Version2DropsOnlyTheLegacySnapshot)
{
    auto tree = stateToValueTree (unusualState());
    tree.setProperty ("hostMasterGainDb", -3.5, nullptr);
    // Inserted in the middle, this pushes bass from index 2 to 3, so the removal must also close
    // the gap.
    tree.addChild (juce::ValueTree ("LegacySnapshot"), 2, nullptr);
    juce::ValueTree session ("MasteringSession");
    session.setProperty ("x", 1, nullptr);
    tree.appendChild (session, nullptr);
    tree.appendChild (juce::ValueTree ("LegacySnapshot"), nullptr); // only the first is removed
    const auto before = tree.createCopy();

    const auto migrated = migrateMasteringChain (tree);
    EXPECT_TRUE (tree.isEquivalentTo (before));
    // Seven modules, two snapshots and one session make 10 children. Removing the first snapshot
    // leaves 9, with the second one now last at index 8.
    EXPECT_EQ (tree.getNumChildren(), 10);
    EXPECT_EQ (migrated.getNumChildren(), 9);
    EXPECT_FALSE (migrated.getChild (2).hasType ("LegacySnapshot"));
    EXPECT_TRUE (migrated.getChild (8).hasType ("LegacySnapshot"));
    EXPECT_TRUE (migrated.getChildWithName ("MasteringSession").isEquivalentTo (session));
    EXPECT_EQ (static_cast<double> (migrated["hostMasterGainDb"]), -3.5);
    // The extra property, the session and the remaining snapshot do not disturb reading.
    EXPECT_EQ (read (migrated), unusualState());

    // A copy, not the same shared object.
    auto copy = migrateMasteringChain (before);
    // If the result shared its data with the migrated tree, this write would change "before" and
    // the comparison with "tree" would fail.
    copy.setProperty ("inputGainDb", 1.0, nullptr);
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

// A newer tree passes through migration unchanged, so its content is kept, and it is the reader
// that refuses it. A root of another type, or an invalid tree, gives an invalid tree back, so
// callers should check isValid().
TEST (MasteringChainMigration, NewerAndForeignTrees)
{
    auto version3 = stateToValueTree (defaultState());
    version3.setProperty ("engineVersion", 3, nullptr);
    const auto migrated = migrateMasteringChain (version3);
    EXPECT_TRUE (migrated.isEquivalentTo (version3));
    MasteringState record;
    EXPECT_FALSE (stateFromValueTree (migrated, record));

    EXPECT_FALSE (migrateMasteringChain (juce::ValueTree ("Mixer")).isValid());
    EXPECT_FALSE (migrateMasteringChain (juce::ValueTree()).isValid());
}

} // namespace masteringChainTreeTest
