/*
 * Checks how lyric text becomes syllables, from single phoneme names through dictionary lookup and
 * letter spelling to whole texts. Expected results are written as short strings: describe gives
 * phonemes with their share of the syllable, flags gives the syllable's marks. The last test feeds
 * oversized and malformed text and checks limits that must hold for whatever was typed: the number
 * of syllables, the phonemes in each, valid ids and durations that add up to one.
 */
#include "audio/lorvas/LyricCompiler.h"
#include "audio/lorvas/PhonemeTable.h"

#include <gtest/gtest.h>

#include <string>

namespace lyricCompilerTest
{

using namespace orvel;

namespace
{
int id (const char* name) { return phonemeIdFromName (name); }

/** A syllable's phonemes as "name:duration" pairs, durations to three decimals. */
std::string describe (const Syllable& s)
{
    std::string out;
    for (const auto& p : s.phonemes)
        out += std::string (out.empty() ? "" : " ") + getPhonemeTable()[(size_t) p.id].name + ":"
               + juce::String (p.duration, 3).toStdString();
    return out;
}

// Letters come in the fixed order S, H, T, G, and a plain syllable gives an empty string.
std::string flags (const Syllable& s)
{
    return std::string (s.stressed ? "S" : "") + (s.held ? "H" : "") + (s.tie ? "T" : "") + (s.glide ? "G" : "");
}

// Durations are shares of the syllable, so a syllable with phonemes should give 1 and one without
// gives 0.
float sumOfDurations (const Syllable& s)
{
    float sum = 0.0f;
    for (const auto& p : s.phonemes)
        sum += p.duration;
    return sum;
}
} // namespace

TEST (LyricCompiler, PhonemeNamesAreExactAndUnknownNamesSingTheOpenVowel)
{
    EXPECT_EQ (id ("aa"), 0);
    EXPECT_EQ (id ("iy"), 1);
    EXPECT_EQ (id ("sh"), 21);
    EXPECT_EQ (id ("b"), 32);
    EXPECT_EQ (id ("_"), 33);
    // Names are matched with their case, so "SH" is unknown although "sh" exists. Unknown names
    // give 0, the same id as aa, so the result alone does not tell the two apart.
    EXPECT_EQ (id ("SH"), 0);
    EXPECT_EQ (id ("ch"), 0);
    EXPECT_EQ (id (""), 0);
    // Looking up each row's name must return that row, which would fail if two rows shared a name.
    for (int i = 0; i < numPhonemes; ++i)
        EXPECT_EQ (id (getPhonemeTable()[(size_t) i].name), i) << "row " << i;
}

TEST (LyricCompiler, TextsCompileToTheirSyllables)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> syllables; // describe() of each
        std::vector<std::string> flags;     // flags() of each
    };
    // Durations are weights divided by their sum. In "[b ah]" the weights 0.12 and 1 add up to
    // 1.12, giving 0.107 and 0.893. Glides and words spelled by letters share the time evenly
    // instead: "hello" has five phonemes of 0.2. Quotes make a word split into several syllables,
    // so "banana" gives three with them and one without. Empty brackets give a syllable with no
    // phonemes that, unlike a comma, is not marked as a tie.
    const Case cases[] = {
        { "la la la", { "l:0.333 aa:0.667", "l:0.333 aa:0.667", "l:0.333 aa:0.667" }, { "", "", "" } },
        { "la,la", { "l:0.333 aa:0.667", "", "l:0.333 aa:0.667" }, { "", "T", "" } },
        { "la ~ la", { "l:0.333 aa:0.667", "", "l:0.333 aa:0.667" }, { "", "T", "" } },
        { "LA", { "l:0.333 aa:0.667" }, { "S" } },
        { "La", { "l:0.333 aa:0.667" }, { "" } },
        { "ah_", { "aa:1.000" }, { "H" } },
        { "_", { "aa:1.000" }, { "H" } },
        { "[aa>ow] [ow>iy] [iy>aa]", { "aa:0.500 ow:0.500", "ow:0.500 iy:0.500", "iy:0.500 aa:0.500" }, { "G", "G", "G" } },
        { "[b ah]", { "b:0.107 ah:0.893" }, { "" } },
        { "[sh]", { "sh:1.000" }, { "" } },
        { "[SH]", { "aa:1.000" }, { "" } },
        { "\"banana\"", { "b:0.333 aa:0.333 n:0.333", "aa:0.500 n:0.500", "aa:1.000" }, { "", "", "" } },
        { "banana", { "b:0.167 aa:0.167 n:0.167 aa:0.167 n:0.167 aa:0.167" }, { "" } },
        { "hello", { "h:0.200 eh:0.200 l:0.200 l:0.200 ao:0.200" }, { "" } },
        { "chi", { "aa:0.500 iy:0.500" }, { "" } },
        { "do me", { "d:0.130 uw:0.870", "m:0.412 iy:0.588" }, { "", "" } },
        { "\"la sing\" [] x", { "l:0.333 aa:0.667", "s:0.316 ih:0.421 ng:0.263", "", "aa:1.000" }, { "", "", "", "" } },
        { "   \t\r\n ", {}, {} },
        { "", {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto compiled = compileLyricText (c.text);
        ASSERT_EQ (compiled.size(), c.syllables.size()) << c.text;
        for (size_t i = 0; i < compiled.size(); ++i)
        {
            EXPECT_EQ (describe (compiled[i]), c.syllables[i]) << c.text << " #" << i;
            EXPECT_EQ (flags (compiled[i]), c.flags[i]) << c.text << " #" << i;
        }
    }
}

TEST (LyricCompiler, RepeatCountsAreClampedToOneToThirtyTwo)
{
    // A count that is missing, not a number, zero or negative means one. The long numbers exceed
    // 32 and 64 bits and must still end at 32 instead of wrapping round. In "LA*3_" the underscore
    // follows the count without spoiling it.
    const std::pair<const char*, size_t> cases[] = {
        { "la*4", 4 }, { "la*0", 1 }, { "la*1", 1 }, { "la*99", 32 }, { "la*", 1 }, { "la*x", 1 },
        { "la*-5", 1 }, { "la*1000000000000", 32 }, { "la*99999999999999999999999999", 32 }, { "LA*3_", 3 },
    };
    for (const auto& [text, count] : cases)
    {
        const auto compiled = compileLyricText (text);
        ASSERT_EQ (compiled.size(), count) << text;
        for (const auto& s : compiled)
            EXPECT_EQ (describe (s), "l:0.333 aa:0.667") << text;
    }
    // Looks at the last copy, since the marks have to be repeated along with the phonemes.
    EXPECT_TRUE (compileLyricText ("LA*3")[2].stressed);
}

TEST (LyricCompiler, DictionaryWordsComeBeforeLetterSpelling)
{
    std::vector<SyllablePhoneme> phonemes;
    // The lookup ignores case, unlike the phoneme names, which are matched exactly.
    ASSERT_TRUE (lookupSyllableDictionary ("WORLD", phonemes));
    ASSERT_EQ (phonemes.size(), 4u);
    EXPECT_EQ (phonemes[0].id, id ("w"));
    EXPECT_EQ (phonemes[3].id, id ("d"));
    // The first "ha" is the consonant-vowel entry: the same sound as the later row.
    ASSERT_TRUE (lookupSyllableDictionary ("ha", phonemes));
    EXPECT_EQ (phonemes, parsePhonemeString ("h aa"));
    // A word outside the dictionary is reported as not found, which is why "hello" is spelled by
    // letters in the cases above.
    EXPECT_FALSE (lookupSyllableDictionary ("hello", phonemes));
    // The hyphen and the space add no phoneme, leaving three for a, b and c, whereas the question
    // mark below does add one.
    EXPECT_EQ (lettersToPhonemes ("a-b c").size(), 3u);
    EXPECT_EQ (lettersToPhonemes ("x?")[1].id, 0) << "characters outside the table sing aa";
}

TEST (LyricCompiler, QuotedWordsSplitAfterTheConsonantOfAVowelConsonantVowelRun)
{
    // In "banana" the run a-n-a is cut after the n, giving "ban", and the next a-n-a gives "an"
    // and "a". "yesterday" stays whole because two consonants stand between its vowels. The pieces
    // keep the case of the word.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "banana", { "ban", "an", "a" } },
        { "lala", { "lal", "a" } },
        { "yesterday", { "yesterday" } },
        { "Sing", { "Sing" } },
        { "OpEra", { "Op", "Er", "a" } },
        { "a", { "a" } },
    };
    for (const auto& [word, pieces] : cases)
        EXPECT_EQ (splitIntoSyllables (word), pieces) << word;
}

TEST (LyricCompiler, BadInputNeverBreaksTheLimits)
{
    juce::String brackets, longWord, controls;
    for (int i = 0; i < 100000; ++i)
        brackets << (i % 2 == 0 ? "[" : "]");
    for (int i = 0; i < 10000; ++i)
        longWord << juce::String::charToString ((juce::juce_wchar) ('a' + i % 26));
    // Starts at 1 because a zero character would end the string.
    for (int c = 1; c < 32; ++c)
        controls << juce::String::charToString ((juce::juce_wchar) c) << "la";
    // Holds a byte that cannot occur in UTF-8, a two-byte sequence broken by a space and a
    // three-byte sequence broken by a letter.
    const char badUtf8[] = { 'l', 'a', ' ', (char) 0xff, (char) 0xc3, ' ', (char) 0xe2, (char) 0x82, 'l', 'a', 0 };

    const juce::String texts[] = {
        brackets,
        "[" + brackets,
        longWord,
        "\"" + longWord + "\"",
        "[" + longWord.replace ("e", " ") + "]",
        "[" + longWord.replace ("e", ">") + "]",
        controls,
        juce::String::fromUTF8 (badUtf8),
        juce::String::repeatedString (",", 50000),
        juce::String::repeatedString ("la*1000000000000 ", 2000),
        "\"unterminated la la",
        "[aa ow",
    };
    for (const auto& text : texts)
    {
        const auto compiled = compileLyricText (text);
        EXPECT_LE ((int) compiled.size(), maxSyllablesPerText);
        for (const auto& s : compiled)
        {
            ASSERT_LE ((int) s.phonemes.size(), maxPhonemesPerSyllable);
            for (const auto& p : s.phonemes)
                ASSERT_TRUE (p.id >= 0 && p.id < numPhonemes);
            // Ties and empty brackets have no phonemes, so their durations add up to 0 and are
            // left out of the sum check.
            if (! s.phonemes.empty())
            {
                ASSERT_NEAR (sumOfDurations (s), 1.0f, 1.0e-4f);
            }
        }
    }

    EXPECT_EQ (compileLyricText (longWord)[0].phonemes.size(), (size_t) maxPhonemesPerSyllable)
        << "a long word keeps the first phonemes that fit";
    EXPECT_EQ (compileLyricText (juce::String::repeatedString (",", 50000)).size(), (size_t) maxSyllablesPerText);
    // 2000 words clamped to 32 repeats would make 64000 syllables, so the limit on the whole text
    // has to apply on top of the limit on each count.
    EXPECT_EQ (compileLyricText (juce::String::repeatedString ("la*1000000000000 ", 2000)).size(), (size_t) maxSyllablesPerText);
    // A quote that is not closed runs to the end of the text. The word is cut after the n of i-n-a
    // and after the t of a-t-e.
    EXPECT_EQ (compileLyricText ("\"unterminated la la").size(), 5u) << "untermin, at, ed, la, la";
    // A missing closing bracket is treated as if it stood at the end: both phonemes are kept, in
    // the ratio 1 to 1.2.
    EXPECT_EQ (describe (compileLyricText ("[aa ow")[0]), "aa:0.455 ow:0.545");
}

} // namespace lyricCompilerTest
