/*
 * Checks the parser against tables that pair a text with either its printed tree or its error and
 * position. The helpers tree and failure build the two kinds of row, and expectRows parses each
 * text and compares the result through printPatternTree, so the expected strings follow that
 * printer's format. Facts the print cannot show, such as two places holding the same node, are
 * checked on the nodes themselves. Further tests cover the nesting limit, positions inside quoted
 * patterns and repeated parsing of one text.
 */
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternTreePrinter.h"

#include <gtest/gtest.h>

namespace orvel::test::miniNotationParserTest
{

namespace mn = mininotation;

/** One text and what it parses to: the printed tree, or the first error with its position. */
struct ParseRow
{
    juce::String text;
    juce::String tree;   // empty for an error row
    juce::String error;
    // The value -1 is also what a successful parse reports, so rows of both kinds are compared in
    // the same way.
    int position = -1;
};

ParseRow tree (const juce::String& text, const juce::String& printed) { return { text, printed, {}, -1 }; }
ParseRow failure (const juce::String& text, const juce::String& error, int position) { return { text, {}, error, position }; }

// An empty error marks a row that must parse. Error and position are compared for such rows too,
// so a tree that comes with a leftover position fails.
void expectRows (const std::vector<ParseRow>& rows)
{
    for (const auto& row : rows)
    {
        const auto result = mn::parsePattern (row.text);
        EXPECT_EQ (result.error, row.error) << "text: " << row.text;
        EXPECT_EQ (result.errorPosition, row.position) << "text: " << row.text;
        if (row.error.isEmpty())
        {
            EXPECT_TRUE (result.succeeded()) << "text: " << row.text;
            EXPECT_EQ (printPatternTree (result.root), row.tree) << "text: " << row.text;
        }
        else
        {
            EXPECT_EQ (result.root, nullptr) << "text: " << row.text;
        }
    }
}

// A lone step stands for itself, while brackets around steps leave a sub node: "c4" is 72 but
// "[c4]" is sub(72). An unmatched closing bracket ends the pattern at the top level, yet is
// skipped inside a group of another kind. A minus is a rest among steps, so "-3" is a rest and a
// 3. Only inside an operator's bracketed operand, and directly before the number, is it a sign.
// Numbers outside 0..127 keep their value beside the limited note, as in 127{value=200}.
TEST (MiniNotationParser, StepsAtomsAndGroupsBuildTheirTrees)
{
    expectRows ({
        tree ("", "~"),
        tree ("   ", "~"),
        tree ("~", "~"),
        tree ("-", "~"),
        tree ("c4 e4 g4", "seq(72 76 79)"),
        tree ("c", "60"),
        tree ("c3", "60"),
        tree ("C4", "72"),
        tree ("c#4", "73"),
        tree ("eb4", "75"),
        tree ("bb3", "70"),
        tree ("c-1", "12"),
        tree ("c-3", "0"),
        tree ("c10", "127"),
        tree ("60", "60"),
        tree ("200", "127{value=200}"),
        tree ("2.7", "2{value=2.7 decimal=2.7}"),
        tree ("x", "~"),
        tree ("#", "~"),
        tree ("+", "~"),
        tree ("bass", "seq(71 69 ~ ~)"),
        tree ("c4\x01" "e4", "seq(72 ~ 76)"),
        tree ("c4\x0b" "e4", "seq(72 76)"),
        tree ("[c4]", "sub(72)"),
        tree ("[]", "~"),
        tree ("[c4 e4, g4]", "stack(sub(72 76) 79)"),
        tree ("[c4 | e4 g4]", "choice(72 sub(76 79))"),
        tree ("[c4, ]", "stack(72 ~)"),
        tree ("<c4 [e4 g4]>", "alt(72 sub(76 79))"),
        tree ("<c4>", "alt(72)"),
        tree ("<c4, e4 g4>", "stack(alt(72) alt(76 79))"),
        tree ("<>", "~"),
        tree ("c4 ] e4", "72"),
        tree ("[c4 ) e4]", "sub(72 76)"),
        tree ("c4 . e4 g4", "seq(sub(72) sub(76 79))"),
        tree ("[c4 e4 . g4 .]", "sub(sub(72 76) sub(79))"),
        tree ("c4, e4", "stack(72 76)"),
        tree ("c4 e4 | g4", "choice(seq(72 76) 79)"),
        tree ("| c4", "choice(~ 72)"),
        tree ("{c4 e4}", "sub(72 76)"),
        tree ("{}", "~"),
        tree ("{c4 e4 g4}%4", "poly{steps=4}(seq(72 76 79))"),
        tree ("{c4 e4 g4}%200", "poly{steps=128}(seq(72 76 79))"),
        tree ("{c4 e4 g4, d4 f4}", "poly(seq(72 76 79) seq(74 77))"),
        tree ("{c4 e4}%<2 4>", "poly{arg1=alt(2 4)}(seq(72 76))"),
        tree ("-3", "seq(~ 3)"),
        tree ("c4*[1 -3]", "fast{arg1=sub(1 0{value=-3})}(72)"),
        tree ("c4*[1 - 3]", "fast{arg1=sub(1 ~ 3)}(72)"),
        tree ("c4*[1 [-0.5]]", "fast{arg1=sub(1 sub(0{value=-0.5}))}(72)"),
    });
}

// The number after "!" is the total, so "c4!3" gives three steps, and 64 is the most. After a
// space the number is a step of its own: "c4! 3" repeats once and then plays 3. Each "_" adds 1 to
// the weight of the step before it, so "c4@3 _" weighs 4; with no step before it, it is a rest.
// Ranges include both ends and may run downwards, so 0 .. 127 gives exactly the 128 steps allowed.
TEST (MiniNotationParser, RepeatsElongationsAndRanges)
{
    expectRows ({
        tree ("c4!", "seq(72 72)"),
        tree ("c4!3", "seq(72 72 72)"),
        tree ("c4!1", "72"),
        tree ("c4! 3", "seq(72 72 3)"),
        tree ("c4!!", "seq(72 72 72)"),
        tree ("c4!100", "seq(" + juce::String::repeatedString ("72 ", 63) + "72)"),
        tree ("c4 _ _", "weight{w=3}(72)"),
        tree ("c4@3 _", "weight{w=4}(72)"),
        tree ("_ c4", "seq(~ 72)"),
        tree ("0 .. 3", "seq(0 1 2 3)"),
        tree ("3..0", "seq(3 2 1 0)"),
        tree ("c3 .. e3", "seq(60 61 62 63 64)"),
        tree ("2.7 .. 4", "seq(2 3 4)"),
        tree ("0 .. 127", "seq(" + [] { juce::StringArray n; for (int i = 0; i < 128; ++i) n.add (juce::String (i)); return n.joinIntoString (" "); }() + ")"),
        tree ("c4*[-2 .. 1]", "fast{arg1=sub(0{value=-2} 0{value=-1} 0 1)}(72)"),
    });

    // A repeat holds the same node, not copies.
    const auto repeated = mn::parsePattern ("[c4 e4]!3");
    ASSERT_TRUE (repeated.succeeded());
    ASSERT_EQ (repeated.root->children.size(), 3u);
    // This compares the pointers, so the first and third child are one object. Changing a child in
    // place would change its repeats as well.
    EXPECT_EQ (repeated.root->children[0], repeated.root->children[2]);
}

// An operator that wraps encloses what came before it, so the last one written is outermost:
// "c4*2?0.5" is a degrade around a fast. Velocity and gate are set on the node itself instead.
// Factors are held within 1/64 and 64, which turns 0.001 into 0.015625. With ":", "~" and "@" an
// unusable operand drops the operator, whereas "*" and "/" report an error. A "|" without spaces
// joins only its neighbouring steps, while one with spaces divides the whole sequence.
TEST (MiniNotationParser, PostfixOperatorsApplyInOrder)
{
    expectRows ({
        tree ("c4*3", "fast{count=3}(72)"),
        tree ("c4*100", "fast{count=64}(72)"),
        tree ("c4*0", "fast(72)"),
        tree ("c4*2.5", "fast{count=2 amount=2.5}(72)"),
        tree ("c4*0.001", "fast{amount=0.015625}(72)"),
        tree ("c4*<2 4>", "fast{arg1=alt(2 4)}(72)"),
        tree ("c4/2", "slow{count=2}(72)"),
        tree ("c4/0.5", "slow{amount=0.5}(72)"),
        tree ("c4:0.5", "72{vel=0.5}"),
        tree ("c4:2", "72{vel=1}"),
        tree ("c4: e4", "seq(72 76)"),
        tree ("c4~0.005", "72{gate=0.01}"),
        tree ("c4~0.5:0.25", "72{vel=0.25 gate=0.5}"),
        tree ("c4~ d4", "seq(72 74)"),
        tree ("c4?", "degrade{p=0.5}(72)"),
        tree ("c4?0.3", "degrade{p=0.3}(72)"),
        tree ("c4@0", "weight{w=0.1}(72)"),
        tree ("c4@[1 2]", "weight{arg1=sub(1 2)}(72)"),
        tree ("c4@x", "seq(72 ~)"),
        tree ("c4:?", "degrade{p=0.5}(72)"),
        tree ("c4@?", "72"),
        tree ("c4*2?0.5", "degrade{p=0.5}(fast{count=2}(72))"),
        tree ("[c4,e4,g4]:0.3", "stack{vel=0.3}(72 76 79)"),
        tree ("c4(3,8)", "euclid{euclid=3,8,0}(72)"),
        tree ("c4(3,8,2)", "euclid{euclid=3,8,2}(72)"),
        tree ("c4(0,8)", "72"),
        tree ("c4(3)", "72"),
        tree ("c4(-1,8)", "euclid{euclid=-1,8,0}(72)"),
        tree ("c4(,8)", "72"),
        tree ("c4(3,8", "euclid{euclid=3,8,0}(72)"),
        tree ("c4(<3 5>,8)", "euclid{euclid=0,8,0 arg1=alt(3 5)}(72)"),
        tree ("c4(3,99999999999999)", "euclid{euclid=3,1000000000,0}(72)"),
        tree ("c4(3,8)*2", "fast{count=2}(euclid{euclid=3,8,0}(72))"),
        tree ("c4|e4|g4", "choice(72 76 79)"),
        tree ("c4 | e4", "choice(72 76)"),
        tree ("c4*2|e4 g4", "seq(choice(fast{count=2}(72) 76) 79)"),
    });
}

// A function word takes just the next step, so "fast 2 c4 e4" speeds up c4 alone, and postfix
// operators go around the function's result. Left-out arguments have defaults, such as 4 for every
// and 0.5 for degrade. The amount of degrade has to be a decimal here: in "degrade 2 c4" the 2
// becomes the pattern. A word that transforms nothing, like sine, leaves every's second child
// equal to the first. Quotes start a fresh pattern, so a minus in them is a rest even within an
// operand.
TEST (MiniNotationParser, FunctionWordsAndQuotedPatterns)
{
    expectRows ({
        tree ("sine", "signal{shape=0}"),
        tree ("perlin saw", "seq(signal{shape=5} signal{shape=1})"),
        tree ("note c4", "72"),
        tree ("rev [c4 e4]", "rev(sub(72 76))"),
        tree ("rev \"c4 e4 g4 b4\"", "rev(seq(72 76 79 83))"),
        tree ("rev [c4 e4]*2", "fast{count=2}(rev(sub(72 76)))"),
        tree ("fast 2 c4 e4", "seq(fastBy{amount=2}(72) 76)"),
        tree ("fast 0 c4", "fastBy{amount=2}(72)"),
        tree ("fast 2 rev \"c4 e4\"", "fastBy{amount=2}(rev(seq(72 76)))"),
        tree ("slow 3 c4", "slow{count=3 amount=3}(72)"),
        tree ("slow c4", "slow{count=2 amount=2}(72)"),
        tree ("off 0.25 [c4 e4]", "off{amount=0.25}(sub(72 76))"),
        tree ("off c4", "off(72)"),
        tree ("degrade c4", "degradeBy{amount=0.5}(72)"),
        tree ("degrade 0.25 c4", "degradeBy{amount=0.25}(72)"),
        tree ("degradeBy 2 c4", "degradeBy{amount=1}(72)"),
        tree ("degrade 2 c4", "seq(degradeBy{amount=0.5}(2) 72)"),
        tree ("every 3 (fast 2) \"c4 e4\"", "every{count=3 tr=\"fast 2\"}(seq(72 76) fastBy{amount=2}(seq(72 76)))"),
        tree ("every (rev) \"c4\"", "every{count=4 tr=\"rev\"}(72 rev(72))"),
        tree ("every 2 rev c4", "every{count=2 tr=\"rev\"}(72 rev(72))"),
        tree ("every 2 c4", "every{count=2}(72)"),
        tree ("every 2 (sine) c4", "every{count=2 tr=\"sine\"}(72 72)"),
        tree ("sometimesBy 0.5 (degradeBy 0.3) c4", "sometimesBy{p=0.5 tr=\"degradeBy 0.3\"}(72 degradeBy{amount=0.3}(72))"),
        tree ("whenmod 4 2 rev c4", "whenmod{tr=\"rev\" mod=4,2}(72 rev(72))"),
        tree ("struct [c4 ~ c4] <e4 g4>", "struct(sub(72 ~ 72) alt(76 79))"),
        tree ("rev", "rev(~)"),
        tree ("\"c4, e4\" g4", "seq(stack(72 76) 79)"),
        tree ("\"\"", "~"),
        tree ("\"c4\"*2", "fast{count=2}(72)"),
        tree ("\"-3\"", "seq(~ 3)"),
        tree ("c4*[\"-3\"]", "fast{arg1=sub(seq(~ 3))}(72)"),
    });

    // The transformed form refers to the pattern, not to a copy.
    const auto every = mn::parsePattern ("every 3 (fast 2) \"c4 e4\"");
    ASSERT_TRUE (every.succeeded());
    // Child 0 is the plain pattern and child 1 the transformed one.
    ASSERT_EQ (every.root->children.size(), 2u);
    // The only child of the fastBy node is the very node that is child 0.
    EXPECT_EQ (every.root->children[1]->children.front(), every.root->children[0]);
}

// A missing closing mark is reported where the opening one stands, a missing operand where it was
// expected. Thus "[c4 e4" fails at 0 but "c4*" at 3, the end of the text. The range 0 .. 128 would
// have 129 steps, one too many, and is reported at its dots. In the row with the four-byte
// character the bar is the ninth byte but has position 5.
TEST (MiniNotationParser, EveryErrorReportsItsCodePointOffset)
{
    expectRows ({
        failure ("c4 |", "Expected a pattern after |", 3),
        failure ("c4 [e4 | ]", "Expected a pattern after |", 7),
        failure ("!", "! needs a step before it", 0),
        failure ("c4 [! e4]", "! needs a step before it", 4),
        failure ("0 .. 128", "Range is too long (128 steps at most)", 2),
        failure ("0 .. 99999999999999", "Range is too long (128 steps at most)", 2),
        failure (".. 3", "A range needs a number before ..", 0),
        failure ("~ .. 3", "A range needs a number before ..", 2),
        failure ("0 .. x", "A range needs a number after ..", 5),
        failure ("0 .. c4?", "A range needs a number after ..", 2),
        failure ("c4|)", "Unexpected token: )", 3),
        failure ("[c4|]", "Unexpected token: ]", 4),
        failure ("[c4 e4", "Missing closing bracket", 0),
        failure ("<c4 e4", "Missing closing >", 0),
        failure ("c4 {e4", "Missing closing }", 3),
        failure ("{c4 e4 | g4}", "Use | inside [ ] or < > rather than { }", 0),
        failure ("{c4 e4}%x", "Expected number after %", 8),
        failure ("{c4 e4}%", "Expected number after %", 8),
        failure ("c4*", "Expected number after *", 3),
        failure ("c4* x", "Expected number after *", 4),
        tree ("c4* 2", "fast{count=2}(72)"),
        failure ("c4*x", "Expected number after *", 3),
        failure ("c4/", "Expected number after /", 3),
        failure ("c4 \"e4 [g4\"", "Missing closing bracket", 7),
        failure ("c4 \"e4", "Missing closing quote", 3),
        failure (juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9 [c4"), "Missing closing bracket", 3),
        failure (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 c4 |"), "Expected a pattern after |", 5),
        // Only the first error counts.
        failure ("[c4 | ] <e4", "Expected a pattern after |", 4),
        // Success rows beside them: no error and no position.
        tree ("c4!100", "seq(" + juce::String::repeatedString ("72 ", 63) + "72)"),
        tree ("c4*0.001", "fast{amount=0.015625}(72)"),
        tree ("-3", "seq(~ 3)"),
        tree ("every 3 (fast 2) \"c4 e4\"", "every{count=3 tr=\"fast 2\"}(seq(72 76) fastBy{amount=2}(seq(72 76)))"),
    });
}

TEST (MiniNotationParser, NestingBeyondTheLimitIsAParseError)
{
    struct DeepRow
    {
        juce::String prefix, unit;
        // Counted in characters from the start of the whole text, prefix included.
        int position; // of the first level beyond the limit
    };
    const auto limit = mn::maxPatternNesting;
    // The first limit units fit, so the error is where the next one begins: the prefix's length
    // plus limit times the unit's length. For "c4" with "(3,8)" that is 2 + 5 * limit. A new row
    // needs its own count of levels per unit, as the last one shows.
    const DeepRow rows[] {
        { "", "[", limit }, { "", "<", limit }, { "", "{", limit }, { "", "rev ", limit * 4 }, { "c4", "?", 2 + limit },
        { "c4", "*2", 2 + limit * 2 }, { "c4", "@2", 2 + limit * 2 }, { "c4", "(3,8)", 2 + limit * 5 },
        { "", "fast 2 ", limit * 7 }, { "c4 ", "[", 3 + limit },
        // "[c4]*[[c4]*[[c4]*[..." leaves two levels open per unit (the wrap of "*" and its operand
        // group), so the inner "[" of unit 32 is the first level too deep.
        { "", "[c4]*[", 6 * (limit / 2) },
    };

    for (const auto& row : rows)
    {
        // The 10000 units go far beyond the limit, so the parser has to stop with its error and
        // not recurse to the end of the text.
        const auto text = row.prefix + juce::String::repeatedString (row.unit, 10000);
        const auto result = mn::parsePattern (text);
        EXPECT_EQ (result.root, nullptr) << row.unit;
        EXPECT_EQ (result.error, mn::patternNestingError()) << row.unit;
        EXPECT_EQ (result.errorPosition, row.position) << row.unit;
    }

    // The deepest nesting allowed still parses, and its tree is as deep.
    const auto deepest = mn::parsePattern (juce::String::repeatedString ("[", limit) + "c4 e4" + juce::String::repeatedString ("]", limit));
    ASSERT_TRUE (deepest.succeeded()) << deepest.error;
    int depth = 0;
    // Walks down through groups that hold a single child. The innermost group holds both notes and
    // ends the walk uncounted, hence limit - 1 below.
    for (auto node = deepest.root; node->kind == mn::Subsequence && node->children.size() == 1; node = node->children.front())
        ++depth;
    EXPECT_EQ (depth, limit - 1);
    // Each enclosing group adds no events, so the two notes are all that is counted.
    EXPECT_EQ (mn::countEventsPerCycle (deepest.root), 2);

    // The brackets are balanced here, so the depth is the only reason to fail.
    const auto oneTooDeep = mn::parsePattern (juce::String::repeatedString ("[", limit + 1) + "c4" + juce::String::repeatedString ("]", limit + 1));
    EXPECT_EQ (oneTooDeep.error, mn::patternNestingError());

    // The quoted pattern is a level too: the words use up the limit, and the error is at the
    // opening quote after limit times four characters.
    const auto quotedTooDeep = mn::parsePattern (juce::String::repeatedString ("rev ", limit) + "\"c4\"");
    EXPECT_EQ (quotedTooDeep.error, mn::patternNestingError());
    EXPECT_EQ (quotedTooDeep.errorPosition, limit * 4);

    // Long flat texts are no nesting at all.
    const auto flat = mn::parsePattern ("c4" + juce::String::repeatedString (" _", 10000) + juce::String::repeatedString (" e4!", 10000));
    ASSERT_TRUE (flat.succeeded()) << flat.error;
    // The ties only lengthen c4, which stays one event, and each "e4!" gives two: 1 + 2 * 10000.
    EXPECT_EQ (mn::countEventsPerCycle (flat.root), 20001);
}

TEST (MiniNotationParser, QuotedPatternsReportPositionsInTheOuterText)
{
    // The quote starts at 4, so the nested text's first character is at 5.
    const auto result = mn::parsePattern ("rev \"c4 {e4\"");
    EXPECT_EQ (result.error, "Missing closing }");
    // The brace is the fourth character of the quoted text: 5 + 3.
    EXPECT_EQ (result.errorPosition, 8);

    // The quoted text ends before the number the range needs, so the error is at its end, position
    // 9, where the closing quote stands.
    const auto nested = mn::parsePattern ("c4 \"c4 ..\"");
    EXPECT_EQ (nested.error, "A range needs a number after ..");
    EXPECT_EQ (nested.errorPosition, 9);
}

TEST (MiniNotationParser, ParsingIsAPureFunctionOfTheText)
{
    const auto text = "every 3 (fast 2) \"c4 [e4 g4]*2\" <c4 e4>(3,8) {c4 e4 g4}%4 c4!3 0 .. 3";
    const auto first = mn::parsePattern (text);
    const auto second = mn::parsePattern (text);
    // Two failed parses could agree without showing anything about trees, so success is required
    // first.
    ASSERT_TRUE (first.succeeded()) << first.error;
    EXPECT_EQ (printPatternTree (first.root), printPatternTree (second.root));
    // Both trees are alive here, so different addresses mean that each parse built its own.
    EXPECT_NE (first.root, second.root);
}

} // namespace orvel::test::miniNotationParserTest
