#include "composition/livecode/MiniNotationFuzzInput.h"
#include "composition/livecode/SnippetLibrary.h"

#include <gtest/gtest.h>

#include <array>

namespace orvel::test::miniNotationFuzzTest
{

/** Texts of the language's own examples: every construct appears in some seed. */
juce::StringArray handWrittenSeeds()
{
    return {
        "c4~", "]~", "] ~", "c4|e4", "c4 | e4", "bass", "EB4", "1..3", "c4 \"e4", "fast2", "Fast", "1.", ".5",
        "c c3 c4 C4 c#4 eb4 bb3 c-1 c-3 c10 60 200 2.7 x # +", "c4|e4|g4", "c4 |", "c4! c4!3 c4!100 !",
        "c4 _ _ _ c4", "0 .. 3 3..0 0 .. 127 c3 .. e3", "0 .. 128", ".. 3", "0 .. x", "c4*3 c4*100 c4*0 c4*2.5 c4*0.001",
        "c4*", "c4*<2 4>", "c4:0.5 c4:2 c4~0.005 c4? c4?0.3 c4@0", "c4(3,8) c4(3,8,2) c4(0,8) c4(3) c4(-1,8) c4(,8)",
        "[c4 e4", "c4 ] e4", "[c4 ) e4]", "{c4 e4 g4}%4", "{c4 e4 | g4}", "{c4 e4}%x", "-3 c4*[1 -3]",
        "every 3 (fast 2) \"c4 e4\"", "every (rev) \"c4\"", "fast 0 c4", "c4 \"e4 [g4\"", "c4|)",
        "[c4 e4]*2.5", "c4(-3,8)", "<c4 [e4 g4]>", "{c4 e4 g4, d4 f4}%4", "[c4 e4 g4 b4]/2", "c4/4",
        "off 0.25 [c4 e4]", "~ sine saw square tri rand perlin", "rev \"c4 e4 g4 b4\"", "\"c4, e4\"",
        "fast 2 rev \"c4 e4\"", "rev [c4 e4]*2", "[c4,e4,g4]:0.3", "c4*2?0.5", "sometimesBy 0.5 (degradeBy 0.3) c4",
        "whenmod 4 2 rev [c4 e4]", "struct [c4 ~ c4] <e4 g4>", "degrade degradeBy 0.3 c4 note e4",
        "c4 . e4 g4 . a4", "{c4 e4}%<2 4> c4@[1 2] c4(<3 5>,8,[0 2])", "c4(3,99999999999999)",
        juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9 [c4 fast\xc3\xa9"),
    };
}

/** Texts of the language's own examples, and the snippet library's codes: every construct appears
    in some seed. */
const juce::StringArray& seedTexts()
{
    static const juce::StringArray seeds = []
    {
        auto texts = handWrittenSeeds();
        for (const auto& snippet : getSnippetLibrary())
            texts.add (snippet.code);
        return texts;
    }();
    return seeds;
}

/** Pieces that change what the lexer or the parser does where they land. */
const juce::StringArray& pieces()
{
    static const juce::StringArray list {
        "[", "]", "<", ">", "{", "}", "(", ")", "*", "/", ":", "~", "@", "?", "!", "_", ".", "..", ",", "|", "%",
        "\"", "-", " ", "c4", "e", "b", "#", "3", "0.5", "-7", "99999999999999", juce::String::repeatedString ("7", 400) + ".5",
        "rev ", "fast 2 ", "every 3 (fast 2) ", "whenmod 4 2 ", "struct ", "sometimesBy 0.5 ", "sine", "note ",
        juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xf0\x9d\x84\x9e"), juce::String::fromUTF8 ("\xe3\x80\x80"),
        "\t", "\x01", "\x1f", "\x7f",
    };
    return list;
}

/** One to four edits of a seed: a piece inserted, a range deleted, a range repeated (a few times
    or hundreds, which makes deep nesting), a character replaced, or part of another seed spliced in. */
juce::String mutate (juce::String text, juce::Random& random)
{
    const auto& seeds = seedTexts();
    const auto& list = pieces();

    for (int edits = 1 + random.nextInt (4); edits > 0; --edits)
    {
        const auto at = random.nextInt (text.length() + 1);
        switch (random.nextInt (6))
        {
            case 0:
                text = text.substring (0, at) + list[random.nextInt (list.size())] + text.substring (at);
                break;
            case 1:
                text = text.substring (0, at) + text.substring (at + 1 + random.nextInt (8));
                break;
            case 2:
            {
                const auto piece = text.substring (at, at + 1 + random.nextInt (12));
                const auto times = random.nextInt (4) == 0 ? 50 + random.nextInt (300) : 1 + random.nextInt (3);
                text = text.substring (0, at) + juce::String::repeatedString (piece, times) + text.substring (at);
                break;
            }
            case 3:
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (1 + random.nextInt (126)))
                       + text.substring (at + 1);
                break;
            case 4:
            {
                const auto& other = seeds[random.nextInt (seeds.size())];
                const auto from = random.nextInt (other.length() + 1);
                text = text.substring (0, at) + other.substring (from, from + 1 + random.nextInt (20)) + text.substring (at);
                break;
            }
            default:
            {
                const auto& piece = list[random.nextInt (21)];   // one of the operators and brackets
                text = text.substring (0, at) + juce::String::repeatedString (piece, 1 + random.nextInt (200)) + text.substring (at);
                break;
            }
        }
    }
    return text;
}

constexpr int fuzzShards = 8;
#if defined(__SANITIZE_THREAD__)
constexpr int inputsPerShard = 1250;    // the thread checker makes each parse tens of times slower
#else
constexpr int inputsPerShard = 12500;   // 100,000 inputs in all, a few seconds
#endif

class MiniNotationFuzzTest : public ::testing::TestWithParam<int> {};

TEST_P (MiniNotationFuzzTest, MutatedTextsParseOrFailConsistently)
{
    juce::Random random (0x3141A000 + GetParam());
    int parsed = 0, failed = 0, problems = 0;

    for (int i = 0; i < inputsPerShard && problems < 5; ++i)
    {
        const auto& seed = seedTexts()[random.nextInt (seedTexts().size())];
        const auto input = mutate (seed, random);
        bool succeeded = false;
        const auto problem = checkMiniNotationInput (reinterpret_cast<const uint8_t*> (input.toRawUTF8()), input.getNumBytesAsUTF8(),
                                                     &succeeded);
        EXPECT_TRUE (problem.isEmpty()) << problem << "\ninput " << i << " of shard " << GetParam() << ": " << input.substring (0, 2000);
        problems += problem.isEmpty() ? 0 : 1;

        (succeeded ? parsed : failed)++;
    }

    // Both outcomes were exercised.
    EXPECT_GT (parsed, inputsPerShard / 10);
    EXPECT_GT (failed, inputsPerShard / 10);
}

INSTANTIATE_TEST_SUITE_P (Shards, MiniNotationFuzzTest, ::testing::Range (0, fuzzShards));

TEST (MiniNotationFuzzInput, TakesAnyBytes)
{
    // Bytes that are no valid UTF-8, an empty input and a lone quote are inputs like any other.
    const std::array<std::string, 6> inputs { std::string ("\xff\xfe[c4", 5), std::string(), "\"",
                                              std::string ("c4\0e4", 5), std::string ("\xc3", 1),
                                              "f\x8a\x8a\x8a\x8a\x8a" "ast\xc3\xc3[c\x83[c4\x06" };
    for (const auto& input : inputs)
        EXPECT_EQ (checkMiniNotationInput (reinterpret_cast<const uint8_t*> (input.data()), input.size()), juce::String());
}

} // namespace orvel::test::miniNotationFuzzTest
