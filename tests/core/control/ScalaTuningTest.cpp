/*
 * Writes small .scl and .kbm files into a temporary folder, loads them through MTSManager, and
 * compares the retuning and filtering of the MIDI keys with frequencies worked out here from the
 * tuning's definition. The manager is a single instance shared by the tests, so the fixture enters
 * master mode before a test and puts the tuning and the mode back after it. Tests that load a
 * mapping without a scale count on the 12-TET which that leaves. Refused files must leave the
 * earlier tuning, names and paths as they were.
 */
#include "core/project/ProjectTestSupport.h"

#include "base/Logger.h"
#include "core/control/MTSManager.h"
#include "core/control/ScalaTuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace orvel::test::scalaTuningTest
{
namespace
{

// MIDI note 0 with A (key 69) at 440 Hz: 440 * 2^(-69/12).
constexpr double noteZeroHz = 8.17579891564371;
// Key 60 in the same tuning: 440 * 2^(-9/12).
constexpr double middleCHz = 261.6255653005986;

/** The retuning of a key whose frequency is f, as the manager reports it. */
double retuningFor (double frequency, int key)
{
    // The pitch in semitones above note 0, less the key number. 440 Hz is 69 semitones up, so key
    // 69 gives 0 and key 70 would give -1.
    return 12.0 * std::log2 (frequency / noteZeroHz) - key;
}

// Builds a comment line, the name, the count and the pitches in cents. For 19 steps the name is
// "19-EDO", the first pitch 63.157895 and the last 1200.000000, the octave at which the scale
// repeats. The decimal point matters, because a pitch without one is read as a ratio.
juce::String equalDivisionScale (int steps)
{
    juce::String text ("! generated\n" + juce::String (steps) + "-EDO\n " + juce::String (steps) + "\n");
    for (int i = 1; i <= steps; ++i)
        text << " " << juce::String (1200.0 * i / steps, 6) << "\n";
    return text;
}

struct MasterMode : ::testing::Test
{
    TempFolder folder;
    MTSManager& mts = MTSManager::getInstance();

    // Tuning files are refused in the other modes, so the mode is set before the test body runs.
    MasterMode() { mts.setMode (MTSManager::Mode::master); }
    ~MasterMode() override
    {
        // Without this reset the next test would start from this one's scale or mapping.
        mts.resetTo12Tet();
        mts.setMode (MTSManager::Mode::off);
    }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        // An existing file of that name is overwritten, so a test can load changed content from
        // the same path.
        const auto file = folder / name;
        file.replaceWithText (text);
        return file;
    }
};

//==============================================================================
struct ScaleCase
{
    const char* name;
    juce::String text;
    std::function<double (int key)> expectedFrequency;   // with the default mapping (key 60 = middle C)
};

class ScaleLoadingTest : public MasterMode, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P (ScaleLoadingTest, EveryKeyIsRetunedToTheScale)
{
    const auto& c = GetParam();
    ASSERT_TRUE (mts.loadSclFile (write ("s.scl", c.text)));

    for (int key = 0; key < 128; ++key)
    {
        EXPECT_NEAR (mts.retuningInSemitones (key), retuningFor (c.expectedFrequency (key), key), 1.0e-6) << key;
        EXPECT_FALSE (mts.shouldFilterNote (key));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scales, ScaleLoadingTest,
    ::testing::Values (
        ScaleCase { "TwelveEqual", equalDivisionScale (12), [] (int key) { return middleCHz * std::exp2 ((key - 60) / 12.0); } },
        ScaleCase { "NineteenEqual", equalDivisionScale (19), [] (int key) { return middleCHz * std::exp2 ((key - 60) / 19.0); } },
        ScaleCase { "JustRatios", "Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n",
                    [] (int key)
                    {
                        // The scale's last pitch, written as a plain 2, is the ratio 2/1 at which
                        // it repeats, so only seven ratios are listed.
                        const double ratios[] = { 1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8 };
                        const int offset = key - 60;
                        // Rounding down keeps the index in range below middle C: key 59 has offset
                        // -1, octave -1 and index -1 + 7 = 6, hence 15/8 an octave lower. Integer
                        // division would give octave 0 and index -1.
                        const int octave = (int) std::floor (offset / 7.0);
                        return middleCHz * std::exp2 (octave) * ratios[offset - octave * 7];
                    } },
        ScaleCase { "TritaveWithComments", "! a comment\nTritave\n! another\n 2\n 1901.955 ignored text\n 3/1\n",
                    [] (int key)
                    {
                        // The period is 3/1 over two keys, so the frequency triples every second
                        // key. The first degree, 1901.955 cents, is almost that same 3/1: keys 61
                        // and 62 both sound near 784.9 Hz.
                        const int offset = key - 60;
                        const int period = (int) std::floor (offset / 2.0);
                        return middleCHz * std::pow (3.0, period) * (offset - period * 2 == 1 ? std::exp2 (1901.955 / 1200.0) : 1.0);
                    } }),
    [] (const auto& tc) { return std::string (tc.param.name); });

TEST_F (MasterMode, AMappingWithGapsFiltersTheUnmappedKeysAndSetsTheReference)
{
    // Whole-tone keys only, A above middle C at 432 Hz, over 12-TET.
    const auto kbm = write ("w.kbm", "! whole tones\n12\n0\n127\n60\n69\n432.0\n12\n0\nx\n2\nx\n4\nx\n6\nx\n8\nx\n10\nx\n");
    ASSERT_TRUE (mts.loadKbmFile (kbm));

    for (int key = 0; key < 128; ++key)
    {
        // Below 60 the remainder can be -1, which is still not 0, so odd keys count as unmapped
        // there too. The reference key 69 is odd and so unmapped itself, yet it still fixes the
        // pitch of the others.
        const bool mapped = (key - 60) % 2 == 0;
        EXPECT_EQ (mts.shouldFilterNote (key), ! mapped) << key;
        if (mapped)
        {
            EXPECT_NEAR (mts.retuningInSemitones (key), retuningFor (432.0 * std::exp2 ((key - 69) / 12.0), key), 1.0e-6);
        }
    }
    EXPECT_EQ (mts.getKbmPath(), kbm.getFullPathName());

    // A scale loaded afterwards is combined with the mapping.
    ASSERT_TRUE (mts.loadSclFile (write ("e.scl", equalDivisionScale (24))));
    EXPECT_TRUE (mts.shouldFilterNote (61));
    // Key 70 is degree 10 of the new scale, and the unmapped reference key counts as degree 9, its
    // distance from key 60. One step of 24 above 432 Hz gives about 444.7 Hz.
    EXPECT_NEAR (mts.retuningInSemitones (70), retuningFor (432.0 * std::exp2 (10.0 / 24 - 9.0 / 24), 70), 1.0e-6);
    EXPECT_EQ (mts.getScaleName(), "24-EDO");
}

TEST_F (MasterMode, AnEmptyDescriptionAndWindowsLineEndsAreAccepted)
{
    // In the first text the blank line after the comment is the description. A reader that skipped
    // blank lines would take the count for the name.
    for (const auto& text : { juce::String ("! no name\n\n2\n3/2\n2/1\n"), juce::String ("Fifths\r\n2\r\n3/2\r\n2/1\r\n") })
    {
        ASSERT_TRUE (mts.loadSclFile (write ("f.scl", text))) << text;
        EXPECT_NEAR (mts.retuningInSemitones (61), retuningFor (middleCHz * 1.5, 61), 1.0e-6);
        EXPECT_NEAR (mts.retuningInSemitones (62), retuningFor (middleCHz * 2.0, 62), 1.0e-6);
    }
    EXPECT_EQ (mts.getScaleName(), "Fifths");

    // The last name was "Fifths", so this also shows that an unnamed scale does not keep the name
    // of the one before it.
    ASSERT_TRUE (mts.loadSclFile (write ("f.scl", "! no name\n\n2\n3/2\n2/1\n")));
    EXPECT_EQ (mts.getScaleName(), "12-TET");   // an empty name reads as the default
}

TEST_F (MasterMode, BytesThatAreNotUtf8ReadAsOneCharacterEach)
{
    // A Latin-1 name, and stray lead bytes that claim more continuation bytes than follow.
    const char latin1[] = "Caf\xe9 tuning\n2\n3/2\n2/1\n";
    // The final lead byte stands at the very end of the data, where a decoder that believed its
    // claimed length would read past the buffer.
    const char strayLeads[] = "\xfd\xfd\xfd\n2\n3/2 \xfd\n2/1\n\xfd";
    const auto file = folder / "b.scl";

    // The size is reduced by one to leave out the literal's closing zero byte.
    ASSERT_TRUE (file.replaceWithData (latin1, sizeof (latin1) - 1));
    ASSERT_TRUE (mts.loadSclFile (file));
    // The byte 0xE9 becomes the character U+00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ (mts.getScaleName(), juce::String::fromUTF8 ("Caf\xc3\xa9 tuning"));

    ASSERT_TRUE (file.replaceWithData (strayLeads, sizeof (strayLeads) - 1));
    ASSERT_TRUE (mts.loadSclFile (file));
    EXPECT_EQ (mts.getScaleName().length(), 3);
    EXPECT_NEAR (mts.retuningInSemitones (61), retuningFor (middleCHz * 1.5, 61), 1.0e-6);
}

TEST_F (MasterMode, ALinearMappingLimitedToAKeyRangeFiltersTheRest)
{
    // A size of 0 makes the mapping linear, one degree per key. The next two numbers, 48 and 72,
    // are the first and last key that sound, both included. With 440 Hz at key 69 over 12-TET
    // those keys need no retuning.
    ASSERT_TRUE (mts.loadKbmFile (write ("r.kbm", "0\n48\n72\n60\n69\n440.0\n0\n")));

    for (int key = 0; key < 128; ++key)
    {
        const bool inRange = key >= 48 && key <= 72;
        EXPECT_EQ (mts.shouldFilterNote (key), ! inRange) << key;
        if (inRange)
        {
            EXPECT_NEAR (mts.retuningInSemitones (key), 0.0, 1.0e-9) << key;
        }
    }
}

TEST_F (MasterMode, AMappingRepeatMovesByItsOwnOctaveDegree)
{
    // Seven white keys per repeat over 12-TET, each repeat moving twelve degrees: consecutive
    // keys play C D E F G A B, then C an octave up.
    ASSERT_TRUE (mts.loadKbmFile (write ("white.kbm", "7\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\n5\n7\n9\n11\n")));

    const int whiteDegrees[] = { 0, 2, 4, 5, 7, 9, 11 };
    const auto degreeOf = [&] (int key)
    {
        // Key 69 has offset 9, so repeat 1 and index 2, giving degree 12 + 4 = 16. Key 59 has
        // offset -1, so repeat -1 and index 6, giving -12 + 11 = -1.
        const int offset = key - 60;
        const int repeat = (int) std::floor (offset / 7.0);
        return repeat * 12 + whiteDegrees[offset - repeat * 7];
    };

    for (int key = 0; key < 128; ++key)
    {
        EXPECT_FALSE (mts.shouldFilterNote (key)) << key;
        // The reference frequency belongs to key 69, not to a degree, so pitches are measured from
        // that key's degree. Key 60 lies 16 degrees lower, at about 174.6 Hz.
        const double frequency = 440.0 * std::exp2 ((degreeOf (key) - degreeOf (69)) / 12.0);
        EXPECT_NEAR (mts.retuningInSemitones (key), retuningFor (frequency, key), 1.0e-6) << key;
    }
    // The key after the seventh is an octave above the middle key.
    EXPECT_NEAR (67 + mts.retuningInSemitones (67) - (60 + mts.retuningInSemitones (60)), 12.0, 1.0e-9);
}

TEST_F (MasterMode, AScaleWhoseMappingFileIsGoneUsesTheDefaultMapping)
{
    // Only every fourth key is mapped here, so key 61 would be filtered if this mapping were still
    // in use after the scale is loaded.
    const auto kbm = write ("g.kbm", "4\n0\n127\n60\n60\n261.6255653005986\n4\n0\nx\nx\nx\n");
    ASSERT_TRUE (mts.loadKbmFile (kbm));
    ASSERT_TRUE (kbm.deleteFile());

    ASSERT_TRUE (mts.loadSclFile (write ("s.scl", equalDivisionScale (12))));
    EXPECT_FALSE (mts.shouldFilterNote (61));
    EXPECT_NEAR (mts.retuningInSemitones (61), 0.0, 1.0e-9);
}

//==============================================================================
struct BadTuningCase
{
    const char* name;
    bool isScale;
    juce::String text;
};

class BadTuningFileTest : public MasterMode, public ::testing::WithParamInterface<BadTuningCase> {};

TEST_P (BadTuningFileTest, IsRefusedAndTheOldTuningStays)
{
    const auto& c = GetParam();
    // A scale other than the default is loaded first, so that falling back to 12-TET would be
    // noticed: key 70 is retuned by 10 * 12 / 19 - 10, about -3.68 semitones.
    ASSERT_TRUE (mts.loadSclFile (write ("good.scl", equalDivisionScale (19))));
    const double before = mts.retuningInSemitones (70);

    const auto bad = write (c.isScale ? "bad.scl" : "bad.kbm", c.text);
    EXPECT_FALSE (c.isScale ? mts.loadSclFile (bad) : mts.loadKbmFile (bad));

    // Compared exactly, since a refused file must leave the stored value untouched.
    EXPECT_EQ (mts.retuningInSemitones (70), before);
    EXPECT_EQ (mts.getScaleName(), "19-EDO");
    EXPECT_EQ (mts.getSclPath(), (folder / "good.scl").getFullPathName());
    EXPECT_TRUE (mts.getKbmPath().isEmpty());
    // The log is read back from disk, so buffered lines have to be written first.
    Logger::instance().flush();
    EXPECT_TRUE (Logger::instance().getLogFile().loadFileAsString().contains (c.isScale ? "Failed to parse SCL file" : "Failed to parse KBM file"));
}

// The huge count does not fit 32 bits. A last pitch of 0.0 cents would make each repeat of the
// scale land on the same pitches, so it is refused although the number itself is readable.
INSTANTIATE_TEST_SUITE_P (
    Files, BadTuningFileTest,
    ::testing::Values (BadTuningCase { "EmptyScale", true, "" },
                       BadTuningCase { "NoCount", true, "Name only\n" },
                       BadTuningCase { "ZeroCount", true, "Z\n0\n" },
                       BadTuningCase { "HugeCount", true, "H\n99999999999999\n100.0\n" },
                       BadTuningCase { "FewerPitchesThanCounted", true, "F\n3\n100.0\n200.0\n" },
                       BadTuningCase { "NegativeRatio", true, "N\n1\n-3/2\n" },
                       BadTuningCase { "ZeroDenominator", true, "D\n1\n3/0\n" },
                       BadTuningCase { "WordsForPitch", true, "W\n1\nfifth\n" },
                       BadTuningCase { "PeriodNotAboveRoot", true, "P\n1\n0.0\n" },
                       BadTuningCase { "ShortMapping", false, "12\n0\n127\n" },
                       BadTuningCase { "KeyOutOfRange", false, "0\n0\n200\n60\n69\n440.0\n0\n" },
                       BadTuningCase { "ZeroFrequency", false, "0\n0\n127\n60\n69\n0\n0\n" },
                       BadTuningCase { "EntryNotADegree", false, "2\n0\n127\n60\n69\n440.0\n2\n0\ny\n" }),
    [] (const auto& tc) { return std::string (tc.param.name); });

TEST_F (MasterMode, MissingDeviceAndOversizedFilesAreNotRead)
{
    const auto big = folder / "big.scl";
    // The valid scale ends with a line break, so the added characters form one long comment line.
    // Only the file's size can be the reason for refusing it.
    big.replaceWithText (equalDivisionScale (12) + juce::String::repeatedString ("!", (int) MTSManager::maxTuningFileBytes));

    // /dev/zero has no end, so reading it to the end would never return. The last entry is a
    // directory.
    for (const auto& file : { folder / "missing.scl", juce::File ("/dev/zero"), big, folder.get() })
        EXPECT_FALSE (mts.loadSclFile (file)) << file.getFullPathName();
    EXPECT_EQ (mts.getScaleName(), "12-TET");
}

TEST (MTSManagerTextTest, ModesReadAndWriteAsTheirExactTexts)
{
    using Mode = MTSManager::Mode;
    for (const auto& [mode, text] : { std::pair { Mode::off, "off" }, { Mode::client, "client" }, { Mode::master, "master" } })
    {
        EXPECT_EQ (MTSManager::modeToString (mode), text);
        EXPECT_EQ (MTSManager::modeFromString (text), mode);
    }
    // Case and blanks count, and a text that matches no mode reads as off.
    for (const auto* other : { "Master", "CLIENT", "", "on", " master" })
        EXPECT_EQ (MTSManager::modeFromString (other), Mode::off) << other;
}

TEST (MTSManagerTextTest, FilesLoadOnlyInMasterMode)
{
    TempFolder folder;
    const auto scale = folder / "s.scl";
    scale.replaceWithText (equalDivisionScale (19));
    auto& mts = MTSManager::getInstance();

    for (const auto mode : { MTSManager::Mode::off, MTSManager::Mode::client })
    {
        // The scale file is a good one, so the refusal can only come from the mode.
        mts.setMode (mode);
        EXPECT_FALSE (mts.loadSclFile (scale));
        EXPECT_EQ (mts.getScaleName(), "12-TET");
        EXPECT_TRUE (mts.getSclPath().isEmpty());
    }
    mts.setMode (MTSManager::Mode::off);
}

} // namespace
} // namespace orvel::test::scalaTuningTest
