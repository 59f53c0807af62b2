/*
 * Checks the scale table and the pitch arithmetic built on it. The first tests compare the library
 * with a hand-written table and with intervals derived by rotating the major scale, then cover the
 * fallback, name order, grouping and access from several threads. The later tests pass interval
 * lists to the quantizing, degree and chord-tone functions, which accept plain vectors, so an
 * empty list can be tried too. Intervals are semitones above the root within one octave, and
 * getScaleIntervals hands out references to stored vectors, which is why some tests compare
 * addresses.
 */
#include "composition/theory/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace scaleLibraryTest
{

using orvel::getScaleIntervals;
using Intervals = std::vector<int>;

namespace
{
// Written out here rather than read from the library, so that the derived modes and the expected
// fallback do not depend on the table being tested.
const Intervals major { 0, 2, 4, 5, 7, 9, 11 };

/** The intervals of the mode that starts on the given degree of a scale, derived by rotation. */
Intervals modeOf (const Intervals& scale, int degree)
{
    Intervals mode;
    // The degree is zero-based and must be a valid index, as it is not checked. Degree 1 of major
    // starts at 2, so 2, 4, 5, 7, 9, 11 become 0, 2, 3, 5, 7, 9, and the wrapped 0 becomes (0 - 2
    // + 12) % 12 = 10, which gives Dorian. Without the + 12 that last difference would stay
    // negative.
    const int start = scale[(size_t) degree];
    for (size_t i = 0; i < scale.size(); ++i)
        mode.push_back ((scale[(i + (size_t) degree) % scale.size()] - start + 12) % 12);
    return mode;
}
} // namespace

TEST (ScaleLibrary, HoldsEveryScaleOfTheTable)
{
    const std::pair<const char*, Intervals> table[] = {
        { "Major", { 0, 2, 4, 5, 7, 9, 11 } },        { "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },       { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
        { "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },       { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Aeolian", { 0, 2, 3, 5, 7, 8, 10 } },      { "Locrian", { 0, 1, 3, 5, 6, 8, 10 } },
        { "Pentatonic Major", { 0, 2, 4, 7, 9 } },    { "Pentatonic Minor", { 0, 3, 5, 7, 10 } },
        { "Blues", { 0, 3, 5, 6, 7, 10 } },           { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "Whole Tone", { 0, 2, 4, 6, 8, 10 } },      { "Diminished", { 0, 2, 3, 5, 6, 8, 9, 11 } },
        { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 } }, { "Melodic Minor", { 0, 2, 3, 5, 7, 9, 11 } },
        { "Hirajoshi", { 0, 2, 3, 7, 8 } },           { "In-Sen", { 0, 1, 5, 7, 10 } },
        { "Iwato", { 0, 1, 5, 6, 10 } },              { "Hungarian Minor", { 0, 2, 3, 6, 7, 8, 11 } },
        { "Phrygian Dominant", { 0, 1, 4, 5, 7, 8, 10 } }, { "Double Harmonic", { 0, 1, 4, 5, 7, 8, 11 } },
        { "Enigmatic", { 0, 1, 4, 6, 8, 10, 11 } },   { "Neapolitan Minor", { 0, 1, 3, 5, 7, 8, 11 } },
        { "Neapolitan Major", { 0, 1, 3, 5, 7, 9, 11 } }, { "Altered", { 0, 1, 3, 4, 6, 8, 10 } },
        { "Bebop Dominant", { 0, 2, 4, 5, 7, 9, 10, 11 } }, { "Raga Bhairav", { 0, 1, 4, 5, 7, 8, 11 } },
        { "Yaman Kalyan", { 0, 2, 4, 6, 7, 9, 11 } }, { "Todi", { 0, 1, 3, 6, 7, 8, 11 } },
        { "Kafi", { 0, 2, 3, 5, 7, 9, 10 } },         { "Maqam Hijaz", { 0, 1, 4, 5, 7, 8, 10 } },
        { "Maqam Bayati", { 0, 2, 3, 5, 7, 8, 10 } }, { "Maqam Rast", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Maqam Nahawand", { 0, 2, 3, 5, 7, 8, 11 } },
    };

    const auto& library = orvel::getScaleLibrary();
    // The names in the table are distinct, so equal sizes plus a successful lookup of each row
    // also prove that the library holds no extra scale.
    ASSERT_EQ (library.size(), std::size (table));
    for (const auto& [name, intervals] : table)
    {
        SCOPED_TRACE (name);
        // Must stop the test before at(), which needs the key to exist.
        ASSERT_EQ (library.count (name), 1u);
        EXPECT_EQ (library.at (name).name, name);
        EXPECT_EQ (getScaleIntervals (name), intervals);
    }

    for (const auto& [name, info] : library)
    {
        SCOPED_TRACE (name);
        // Besides setting the limits, from five notes up to the twelve of Chromatic, this keeps
        // front() and back() below from being called on an empty vector.
        ASSERT_GE (info.intervals.size(), 5u);
        ASSERT_LE (info.intervals.size(), 12u);
        EXPECT_EQ (info.intervals.front(), 0);
        EXPECT_TRUE (std::is_sorted (info.intervals.begin(), info.intervals.end()));
        // is_sorted accepts equal neighbours; finding no adjacent pair as well makes the intervals
        // strictly ascending.
        EXPECT_EQ (std::adjacent_find (info.intervals.begin(), info.intervals.end()), info.intervals.end());
        EXPECT_LE (info.intervals.back(), 11);
    }
}

TEST (ScaleLibrary, AgreesWithModesDerivedFromTheMajorScale)
{
    // Aeolian and Minor share degree 5 because they are two names for the same intervals.
    const std::pair<const char*, int> modes[] = { { "Major", 0 },   { "Dorian", 1 },     { "Phrygian", 2 }, { "Lydian", 3 },
                                                  { "Mixolydian", 4 }, { "Aeolian", 5 }, { "Minor", 5 },    { "Locrian", 6 } };
    for (const auto& [name, degree] : modes)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (getScaleIntervals (name), modeOf (major, degree));
    }

    // Harmonic minor raises the natural minor's seventh; melodic minor also its sixth.
    auto harmonic = modeOf (major, 5);
    // Index 6 is the seventh note, which goes from 10 to 11.
    harmonic[6] = 11;
    EXPECT_EQ (getScaleIntervals ("Harmonic Minor"), harmonic);
    auto melodic = harmonic;
    // Starts from the harmonic form, so the raised seventh stays and only index 5 changes, from 8
    // to 9.
    melodic[5] = 9;
    EXPECT_EQ (getScaleIntervals ("Melodic Minor"), melodic);

    // The major pentatonic leaves out the major scale's fourth and seventh; the minor pentatonic is its fifth mode.
    EXPECT_EQ (getScaleIntervals ("Pentatonic Major"), (Intervals { major[0], major[1], major[2], major[4], major[5] }));
    // Starting on 9, the notes 9, 0, 2, 4, 7 become 0, 3, 5, 7, 10.
    EXPECT_EQ (getScaleIntervals ("Pentatonic Minor"), modeOf (getScaleIntervals ("Pentatonic Major"), 4));
}

TEST (ScaleLibrary, UnknownNamesGiveMajor)
{
    // Lookup is exact: a different case, a trailing space or a name the table lacks is not matched
    // to a similar entry.
    for (const char* name : { "dorian", "", "Ionian", "Major ", "MAJOR" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (getScaleIntervals (name), major);
        // Equal addresses show that the fallback is the stored Major entry itself and not a copy
        // with the same contents.
        EXPECT_EQ (&getScaleIntervals (name), &getScaleIntervals ("Major"));
    }
}

TEST (ScaleLibrary, NamesAreInCodePointOrder)
{
    // The comparison depends on order. A name that is a prefix of another comes first, as Phrygian
    // before Phrygian Dominant, and Major precedes the Maqam names because j sorts before q.
    const juce::StringArray expected { "Aeolian",         "Altered",          "Bebop Dominant",   "Blues",
                                       "Chromatic",       "Diminished",       "Dorian",           "Double Harmonic",
                                       "Enigmatic",       "Harmonic Minor",   "Hirajoshi",        "Hungarian Minor",
                                       "In-Sen",          "Iwato",            "Kafi",             "Locrian",
                                       "Lydian",          "Major",            "Maqam Bayati",     "Maqam Hijaz",
                                       "Maqam Nahawand",  "Maqam Rast",       "Melodic Minor",    "Minor",
                                       "Mixolydian",      "Neapolitan Major", "Neapolitan Minor", "Pentatonic Major",
                                       "Pentatonic Minor", "Phrygian",        "Phrygian Dominant", "Raga Bhairav",
                                       "Todi",            "Whole Tone",       "Yaman Kalyan" };
    EXPECT_EQ (orvel::getScaleNames(), expected);
}

TEST (ScaleLibrary, GroupsByCategoryInDisplayOrder)
{
    // A vector of pairs, so the order of the categories is tested too: it is not alphabetical,
    // while the names inside each category are.
    const std::vector<std::pair<juce::String, juce::StringArray>> expected {
        { "Western Modes", { "Aeolian", "Dorian", "Locrian", "Lydian", "Major", "Minor", "Mixolydian", "Phrygian" } },
        { "Common",
          { "Blues", "Chromatic", "Diminished", "Harmonic Minor", "Melodic Minor", "Pentatonic Major", "Pentatonic Minor",
            "Whole Tone" } },
        { "Japanese", { "Hirajoshi", "In-Sen", "Iwato" } },
        { "European Exotic",
          { "Double Harmonic", "Enigmatic", "Hungarian Minor", "Neapolitan Major", "Neapolitan Minor", "Phrygian Dominant" } },
        { "Jazz", { "Altered", "Bebop Dominant" } },
        { "Indian", { "Kafi", "Raga Bhairav", "Todi", "Yaman Kalyan" } },
        { "Arabic", { "Maqam Bayati", "Maqam Hijaz", "Maqam Nahawand", "Maqam Rast" } },
    };
    EXPECT_EQ (orvel::getScalesByCategory(), expected);
    EXPECT_EQ (orvel::getScaleCategoryNames().size(), 7);
}

TEST (ScaleLibrary, ConcurrentFirstUseBuildsOneTable)
{
    // Sized before the threads start, so each thread writes its own element and no reallocation or
    // lock is involved.
    std::vector<const Intervals*> seen (8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run; the
    // vector is captured by reference and outlives them.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &getScaleIntervals ("Dorian"); });
    // Joining makes the writes visible to the checks below, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto& t : threads)
        t.join();

    for (auto* intervals : seen)
        EXPECT_EQ (intervals, &getScaleIntervals ("Dorian"));
}

TEST (PitchHelpers, QuantizeToScale)
{
    const auto& pentatonic = getScaleIntervals ("Pentatonic Major");
    struct Case
    {
        // A pointer lets the rows share vectors without copying; those vectors must outlive the
        // table.
        const Intervals* intervals;
        int pitch, root, expected;
    };
    // With no scale notes to choose from, the pitch is expected back unchanged.
    const Intervals empty;
    // Ties go down: 61 lies midway between 60 and 62 and gives 60, and -2 gives -3. Otherwise the
    // nearer note wins, even across the octave: pentatonic 71 is two above 69 but one below 72.
    // The root counts by pitch class, so roots 2 and 62 both keep 61, which is 11 semitones above
    // a root.
    const Case cases[] = {
        { &major, 64, 0, 64 },      { &major, 61, 0, 60 },  { &major, 63, 0, 62 },   { &major, 66, 0, 65 },
        { &major, 70, 0, 69 },      { &major, 61, 2, 61 },  { &pentatonic, 70, 0, 69 }, { &major, -1, 0, -1 },
        { &major, -2, 0, -3 },      { &major, 0, 0, 0 },    { &major, 1, 0, 0 },     { &major, 61, 62, 61 },
        { &empty, 61, 0, 61 },      { &pentatonic, 71, 0, 72 }, { &major, 127, 0, 127 }, { &major, 126, 0, 125 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("pitch %d root %d", c.pitch, c.root).toStdString());
        EXPECT_EQ (orvel::quantizeToScale (*c.intervals, c.pitch, c.root), c.expected);
    }

    // Every result is in the scale and no other scale note is strictly closer.
    for (int root = -3; root < 15; root += 5)
        for (int pitch = -20; pitch < 140; ++pitch)
        {
            // The roots tried are -3, 2, 7 and 12, so negative roots and a root a full octave up
            // are covered, as are pitches outside 0 to 127.
            const int q = orvel::quantizeToScale (pentatonic, pitch, root);
            ASSERT_GE (orvel::getScaleDegree (pentatonic, q, root), 0);
            // An octave either way is wide enough, since any twelve successive pitches contain a
            // note of the scale.
            for (int other = pitch - 12; other <= pitch + 12; ++other)
            {
                if (orvel::getScaleDegree (pentatonic, other, root) >= 0)
                {
                    // Less-or-equal, because at a tie another scale note is just as near.
                    ASSERT_LE (std::abs (q - pitch), std::abs (other - pitch));
                }
            }
        }
}

TEST (PitchHelpers, ScaleDegree)
{
    // The degree is the index of the interval above the root: 67 is 7 above 0, found at index 4.
    // Root 7 with pitch 66 gives -1, which wraps to 11 and index 6. A pitch outside the scale
    // gives -1.
    EXPECT_EQ (orvel::getScaleDegree (major, 67, 0), 4);
    EXPECT_EQ (orvel::getScaleDegree (major, 72, 0), 0);
    EXPECT_EQ (orvel::getScaleDegree (major, 61, 0), -1);
    EXPECT_EQ (orvel::getScaleDegree (major, 66, 7), 6);
    EXPECT_EQ (orvel::getScaleDegree (major, -1, 0), 6);
    EXPECT_EQ (orvel::getScaleDegree ({}, 60, 0), -1);
}

TEST (PitchHelpers, DegreeToPitch)
{
    // Degrees past the ends move by octaves with floor division. With seven notes, -8 is octave -2
    // and index 6, so 60 - 24 + 11 = 47; truncating division would pick the wrong octave.
    const std::pair<int, int> majorCases[] = { { 0, 60 },  { 6, 71 },  { 7, 72 },  { 14, 84 },
                                               { -1, 59 }, { -7, 48 }, { -8, 47 }, { -14, 36 } };
    for (const auto& [degree, expected] : majorCases)
        EXPECT_EQ (orvel::degreeToPitch (major, degree, 60, 0), expected) << "degree " << degree;

    const auto& pentatonicMinor = getScaleIntervals ("Pentatonic Minor");
    EXPECT_EQ (orvel::degreeToPitch (pentatonicMinor, 5, 60, 0), 72);
    EXPECT_EQ (orvel::degreeToPitch (pentatonicMinor, -5, 60, 0), 48);
    // The last argument adds octaves to the root: 0 + 5 x 12 + 4 = 64.
    EXPECT_EQ (orvel::degreeToPitch (major, 2, 0, 5), 64);
    // An empty scale ignores the degree and applies only the octave: 60 + 12.
    EXPECT_EQ (orvel::degreeToPitch ({}, 3, 60, 1), 72);

    // Degree and pitch helpers are inverse within the scale.
    for (int degree = -20; degree <= 20; ++degree)
    {
        const int pitch = orvel::degreeToPitch (pentatonicMinor, degree, 57, 0);
        // The remainder of a negative number is negative in C++, so -3 % 5 is -3 and the extra 5
        // brings it to index 2.
        EXPECT_EQ (orvel::getScaleDegree (pentatonicMinor, pitch, 57), ((degree % 5) + 5) % 5);
    }
}

TEST (PitchHelpers, NearestChordTone)
{
    const auto& minor = getScaleIntervals ("Minor");
    struct Case
    {
        const char* what;
        int target, root;
        const Intervals* intervals;
        int lowest, highest, expected;
    };
    // The chord is the triad on the root. For target 62 in major, 60 and 64 are both two away and
    // the root wins. For target 80 with a top of 70, the highest tone allowed is 67. With only 61
    // allowed there is no chord tone, and the target comes back.
    const Case cases[] = {
        { "fifth nearer than third", 66, 0, &major, 48, 72, 67 },
        { "minor third", 62, 0, &minor, 48, 72, 63 },
        { "tie goes to the root", 62, 0, &major, 48, 72, 60 },
        { "no chord tone in range", 61, 0, &major, 61, 61, 61 },
        { "root 9 major triad", 70, 9, &major, 0, 127, 69 },
        { "limited to the range", 80, 0, &major, 0, 70, 67 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (orvel::nearestChordTone (c.target, c.root, *c.intervals, c.lowest, c.highest), c.expected);
    }

    // The choice of third: minor only when the scale holds 3 but not 4.
    const std::pair<const char*, int> thirds[] = { { "Minor", 63 }, { "Dorian", 63 }, { "Blues", 63 },   { "Major", 64 },
                                                   { "Altered", 64 }, { "Chromatic", 64 }, { "Iwato", 64 } };
    // The range 61 to 66 shuts out the root 60 and the fifth 67, so the result shows which third
    // was chosen. Altered and Chromatic hold both thirds and Iwato neither; all three expect 64.
    for (const auto& [name, expected] : thirds)
        EXPECT_EQ (orvel::nearestChordTone (64, 60, getScaleIntervals (name), 61, 66), expected) << name;
}

} // namespace scaleLibraryTest
