/*
 * Checks how pattern trees are built, wrapped by transformations and measured, without querying
 * any timed events. Makers and applyTransformation build the trees, which are compared mostly as
 * one line of text from printPatternTree. Where text can't tell a shared node from an equal copy,
 * the pointers themselves are compared. The event estimates start from text instead, which
 * parsePattern turns into the tree that countEventsPerCycle measures.
 */
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternNode.h"
#include "composition/livecode/PatternTreePrinter.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel::test::patternNodeTest
{

namespace mn = mininotation;

TEST (PatternNode, ANewNodeIsARestWithTheDefaults)
{
    const mn::PatternNode node;
    EXPECT_EQ (node.kind, mn::Rest);
    EXPECT_EQ (node.note, 60);
    EXPECT_FLOAT_EQ (node.velocity, 0.8f);
    EXPECT_FLOAT_EQ (node.gate, 0.9f);
    EXPECT_EQ (node.repeatCount, 1);
    EXPECT_FLOAT_EQ (node.probability, 1.0f);
    EXPECT_FLOAT_EQ (node.weight, 1.0f);
    EXPECT_FLOAT_EQ (node.amount, 0.0f);
    EXPECT_FALSE (node.velocitySet);
    EXPECT_FALSE (node.gateSet);
    EXPECT_EQ (node.patternArg1, nullptr);
    EXPECT_TRUE (node.children.empty());
}

TEST (PatternNode, MakersSetTheirKindAndFields)
{
    // Makes a new note on each call, so no two rows share a child. Its velocity of 0.8 is the
    // default, which is why it prints as a bare 72.
    const auto note = [] { return mn::createNote (72, 0.8f); };
    // A fractional factor is kept in amount and its whole part in repeatCount: 2.7 gives count=2
    // amount=2.7. With 1.5 the count is 1, the default, so only amount prints, and 0.5 also leaves
    // the count at 1 instead of 0. createDegrade stores 1.5 as given, while createDegradeBy limits
    // its amount to the range 0 to 1.
    const std::pair<mn::PatternNode::Ptr, const char*> rows[] {
        { mn::createNote (64, 0.5f), "64{vel=0.5(unset)}" },
        { mn::createRest(), "~" },
        { mn::createFast (note(), 3), "fast{count=3}(72)" },
        { mn::createFast (note(), 2.7f), "fast{count=2 amount=2.7}(72)" },
        { mn::createFast (note(), 1.5f), "fast{amount=1.5}(72)" },
        { mn::createSlow (note(), 4), "slow{count=4}(72)" },
        { mn::createSlow (note(), 0.5f), "slow{amount=0.5}(72)" },
        { mn::createEuclid (note(), 3, 8, 2), "euclid{euclid=3,8,2}(72)" },
        { mn::createDegrade (note(), 1.5f), "degrade{p=1.5}(72)" },
        { mn::createWeight (note(), 3.0f), "weight{w=3}(72)" },
        { mn::createFastBy (note(), 3.0f), "fastBy{amount=3}(72)" },
        { mn::createRev (note()), "rev(72)" },
        { mn::createOff (note(), -0.25f), "off{amount=-0.25}(72)" },
        { mn::createDegradeBy (note(), 1.5f), "degradeBy{amount=1}(72)" },
        { mn::createDegradeBy (note(), -0.2f), "degradeBy(72)" },
        { mn::createEvery (note(), 3, "fast 2"), "every{count=3 tr=\"fast 2\"}(72)" },
        { mn::createSignal (5), "signal{shape=5}" },
        { mn::createSometimesBy (note(), "rev", 0.25f), "sometimesBy{p=0.25 tr=\"rev\"}(72)" },
        { mn::createWhenMod (note(), 8, 6, "off 0.25"), "whenmod{tr=\"off 0.25\" mod=8,6}(72)" },
        { mn::createStruct (mn::createRest(), note()), "struct(~ 72)" },
    };
    for (const auto& [node, expected] : rows)
        EXPECT_EQ (printPatternTree (node), juce::String (expected));

    // A DegradeBy made with a probability below 0 stores 0.
    EXPECT_FLOAT_EQ (mn::createDegradeBy (note(), -0.2f)->amount, 0.0f);
}

TEST (PatternNode, ListMakersTakeTheListOver)
{
    const auto a = mn::createNote (60, 0.8f), b = mn::createNote (62, 0.8f), c = mn::createNote (64, 0.8f),
               d = mn::createNote (65, 0.8f);

    mn::PatternNodeList children { a, b };
    const auto sequence = mn::createSequence (children);
    // The maker empties the caller's list, so the list has to be refilled before it is used again.
    EXPECT_TRUE (children.empty());
    ASSERT_EQ (sequence->children.size(), 2u);
    EXPECT_EQ (sequence->children[0], a);
    EXPECT_EQ (sequence->kind, mn::Sequence);

    const std::pair<mn::PatternNode::Ptr (*) (mn::PatternNodeList&), int> listMakers[] {
        { mn::createSubsequence, mn::Subsequence }, { mn::createAlternate, mn::Alternate },
        { mn::createStack, mn::Stack }, { mn::createRandomChoice, mn::RandomChoice } };
    for (const auto& [maker, kind] : listMakers)
    {
        mn::PatternNodeList list { a, c };
        const auto node = maker (list);
        EXPECT_EQ (node->kind, kind);
        EXPECT_TRUE (list.empty());
        EXPECT_EQ (node->children, (mn::PatternNodeList { a, c }));
    }

    // Each inner list becomes a Sequence of its own under the polymeter, so d is reached through
    // the second child and not directly.
    std::vector<mn::PatternNodeList> layers { { a, b, c }, { d } };
    const auto polymeter = mn::createPolymeter (layers, 4);
    EXPECT_EQ (printPatternTree (polymeter), "poly{steps=4}(seq(60 62 64) seq(65))");
    EXPECT_TRUE (layers[0].empty());
    EXPECT_EQ (polymeter->children[1]->children[0], d);
}

TEST (PatternNode, TransformationTextsWrapTheTreeWithoutCopyingIt)
{
    // fast falls back to 2 for a missing, zero, negative or unreadable factor, whereas off accepts
    // 0 and negative shifts. slow fills both fields, so slow 3 gives count=3 amount=3, unlike
    // createSlow with a whole factor. Numbers that are too large are limited: 1e999 ends as 1e+09
    // and degradeBy 2 as 1. Names match by exact case, and an unknown one gives the tree back
    // unwrapped.
    const std::pair<const char*, const char*> rows[] {
        { "rev", "rev(72)" },
        { "fast", "fastBy{amount=2}(72)" },
        { "fast 0", "fastBy{amount=2}(72)" },
        { "fast -1", "fastBy{amount=2}(72)" },
        { "fast 3", "fastBy{amount=3}(72)" },
        { "fast x", "fastBy{amount=2}(72)" },
        { "off", "off{amount=0.125}(72)" },
        { "off 0", "off(72)" },
        { "off -0.25", "off{amount=-0.25}(72)" },
        { "degrade", "degradeBy{amount=0.5}(72)" },
        { "degradeBy 0.3", "degradeBy{amount=0.3}(72)" },
        { "degradeBy 2", "degradeBy{amount=1}(72)" },
        { "slow", "slow{count=2 amount=2}(72)" },
        { "slow 3", "slow{count=3 amount=3}(72)" },
        { "slow 1.5", "slow{amount=1.5}(72)" },
        { "fast 1e999", "fastBy{amount=1e+09}(72)" },
        { "Rev", "72" },
        { "every", "72" },
        { "", "72" },
    };

    for (const auto& [text, expected] : rows)
    {
        const auto tree = mn::createNote (72, 0.8f);
        const auto result = mn::applyTransformation (text, tree);
        EXPECT_EQ (printPatternTree (result), juce::String (expected)) << "text: " << text;
        // An unrecognised text returns the tree itself, a note without children, and front() on an
        // empty list is undefined.
        if (result != tree)
        {
            EXPECT_EQ (result->children.front(), tree) << "text: " << text;
        }
    }
}

TEST (PatternNode, TheTransformedChildIsTheSecondChildOrMadeOnDemand)
{
    auto note = mn::createNote (72, 0.8f);
    auto every = mn::createEvery (note, 3, "rev");

    // Without a second child it is made now, over the first child, and the node is left as it was.
    const auto made = mn::transformedChild (*every);
    EXPECT_EQ (printPatternTree (made), "rev(72)");
    EXPECT_EQ (made->children.front(), note);
    EXPECT_EQ (every->children.size(), 1u);

    // Stores the transformed child as the second one. From then on transformedChild returns that
    // same node, where before this call it built a new one.
    mn::addTransformedChild (*every);
    ASSERT_EQ (every->children.size(), 2u);
    EXPECT_EQ (mn::transformedChild (*every), every->children[1]);

    // Nothing to transform, or nothing to transform by.
    EXPECT_EQ (mn::transformedChild (mn::PatternNode {}), nullptr);
    auto plain = mn::createSometimesBy (note, "", 0.5f);
    mn::addTransformedChild (*plain);
    EXPECT_EQ (plain->children.size(), 1u);
    EXPECT_EQ (mn::transformedChild (*plain), note);
}

TEST (PatternNode, EventsPerCycleAreEstimatedPerKind)
{
    // Halves round to the even number: 2.5 counts as 2 and 3.5 as 4, so two notes give 4 and 8.
    // Negative pulses count the steps left over, 8 - 3 = 5, and none remain for -9. Slowing
    // divides by the whole part of the factor, so 4 notes at /1.5 stay 4, and the result doesn't
    // fall below 1, even for a rest. A polymeter multiplies layers by steps: 2 x 4 = 8, or 2 x 3 =
    // 6 with the first layer's length.
    const std::pair<const char*, int> rows[] {
        { "c4 e4 g4", 3 },
        { "c4*4", 4 },
        { "[c4 e4]*2.5", 4 },
        { "[c4 e4]*3.5", 8 },
        { "c4*0.5", 1 },
        { "c4(3,8)", 3 },
        { "c4(-3,8)", 5 },
        { "c4(-9,8)", 0 },
        { "c4(<3 5>,8)", 1 },
        { "<c4 [e4 g4]>", 1 },
        { "[c4 e4 g4 b4]/2", 2 },
        { "c4/4", 1 },
        { "~/4", 1 },
        { "[c4 e4 g4 b4]/1.5", 4 },
        { "{c4 e4 g4, d4 f4}%4", 8 },
        { "{c4 e4 g4, d4 f4}", 6 },
        { "off 0.25 [c4 e4]", 4 },
        { "fast 3 [c4 e4]", 6 },
        { "fast 0.5 [c4 e4]", 2 },
        { "~", 0 },
        { "sine", 1 },
        { "c4, e4 g4", 3 },
        { "c4 | e4 g4", 3 },
        { "struct [c4 ~ c4] [e4 g4]", 2 },
        { "every 3 rev [c4 e4]", 2 },
        { "[c4*64]*64", 4096 },
        // Saturating instead of overflowing.
        { "c4*64*64*64*64*64*64", std::numeric_limits<int>::max() },
        { "[fast 1000000000 c4]*64", std::numeric_limits<int>::max() },
        { "c4(99999999999999,8)", 1000000000 },
        { "c4(3,99999999999999)", 3 },
    };

    for (const auto& [text, expected] : rows)
    {
        const auto parsed = mn::parsePattern (text);
        ASSERT_TRUE (parsed.succeeded()) << text << ": " << parsed.error;
        EXPECT_EQ (mn::countEventsPerCycle (parsed.root), expected) << text;
    }

    EXPECT_EQ (mn::countEventsPerCycle (nullptr), 0);
    auto unknown = mn::createNote (60, 0.8f);
    // One past the highest kind number the tree printer has a name for, so the estimate has no
    // rule for it and gives 0.
    unknown->kind = 22;
    EXPECT_EQ (mn::countEventsPerCycle (unknown), 0);
    // Filled in by hand, because createFast takes a child. The count of 4 has nothing to multiply
    // and must not be returned as the estimate.
    auto fastWithoutChild = std::make_shared<mn::PatternNode>();
    fastWithoutChild->kind = mn::Fast;
    fastWithoutChild->repeatCount = 4;
    EXPECT_EQ (mn::countEventsPerCycle (fastWithoutChild), 0);
}

} // namespace orvel::test::patternNodeTest
