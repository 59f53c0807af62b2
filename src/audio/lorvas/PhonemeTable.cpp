/*
 * Holds the constant formant data of the voice synthesizer and gives read-only access to it. Both
 * tables are compile-time constants, so the accessors return references that stay valid, allocate
 * nothing and can be called from any thread. Callers that hold an id go through phonemeRow, which
 * checks the range, while the table accessors hand out the arrays for searching or indexing.
 */
#include "audio/lorvas/PhonemeTable.h"

#include <cstddef>

namespace orvel
{

namespace
{
// Stored ids are row positions, so reordering rows changes what compiled syllables sing, and row 0
// must stay the fallback vowel. The row count must match numPhonemes: a missing row would be
// zero-filled with a null name, which the name search in the lyric compiler reads through. The
// last row has no amplitude but a weight of 0.5, so it takes up time: "aa _" gives it a third of
// the syllable.
constexpr std::array<PhonemeData, numPhonemes> phonemeRows { {
    //  name   voiced  F1     F2      F3      B1     B2     B3     noise  amp    weight
    { "aa", true, 730, 1090, 2440, 80, 90, 120, 0.0f, 1.0f, 1.0f },
    { "iy", true, 270, 2290, 3010, 60, 100, 120, 0.0f, 1.0f, 1.0f },
    { "uw", true, 300, 870, 2240, 65, 90, 120, 0.0f, 1.0f, 1.0f },
    { "eh", true, 530, 1840, 2480, 70, 100, 120, 0.0f, 1.0f, 1.0f },
    { "ao", true, 570, 840, 2410, 70, 80, 120, 0.0f, 1.0f, 1.0f },
    { "ae", true, 660, 1720, 2410, 75, 100, 120, 0.0f, 1.0f, 1.0f },
    { "ih", true, 390, 1990, 2550, 65, 100, 120, 0.0f, 0.95f, 0.8f },
    { "ah", true, 640, 1190, 2390, 75, 90, 120, 0.0f, 1.0f, 1.0f },
    { "ow", true, 450, 800, 2830, 70, 80, 130, 0.0f, 1.0f, 1.2f },
    { "ay", true, 660, 1200, 2550, 80, 100, 120, 0.0f, 1.0f, 1.3f },
    { "ey", true, 400, 2100, 2800, 65, 100, 120, 0.0f, 1.0f, 1.2f },
    { "uh", true, 440, 1020, 2240, 70, 80, 120, 0.0f, 0.95f, 0.8f },
    { "er", true, 490, 1350, 1690, 70, 80, 150, 0.0f, 0.9f, 1.0f },
    { "m", true, 280, 900, 2200, 80, 70, 100, 0.0f, 0.6f, 0.7f },
    { "n", true, 280, 1700, 2600, 80, 80, 100, 0.0f, 0.55f, 0.6f },
    { "ng", true, 300, 1500, 2500, 80, 70, 100, 0.0f, 0.5f, 0.5f },
    { "l", true, 350, 1100, 2800, 60, 80, 120, 0.02f, 0.7f, 0.5f },
    { "r", true, 420, 1300, 1600, 60, 80, 150, 0.02f, 0.7f, 0.5f },
    { "w", true, 300, 610, 2200, 60, 70, 110, 0.0f, 0.6f, 0.4f },
    { "y", true, 280, 2200, 2960, 60, 100, 120, 0.0f, 0.6f, 0.4f },
    { "s", false, 0, 0, 6000, 200, 200, 300, 0.9f, 0.5f, 0.6f },
    { "sh", false, 0, 0, 3500, 200, 200, 400, 0.85f, 0.5f, 0.6f },
    { "f", false, 0, 0, 5500, 300, 300, 400, 0.6f, 0.3f, 0.5f },
    { "h", false, 500, 1500, 2500, 200, 200, 200, 0.7f, 0.3f, 0.4f },
    { "z", true, 200, 1400, 6000, 100, 100, 300, 0.5f, 0.5f, 0.6f },
    { "v", true, 200, 1100, 5500, 100, 100, 400, 0.4f, 0.35f, 0.5f },
    { "th", false, 0, 0, 5000, 300, 300, 400, 0.5f, 0.2f, 0.4f },
    { "t", false, 0, 0, 4000, 400, 400, 500, 1.0f, 0.4f, 0.15f },
    { "k", false, 0, 0, 2500, 400, 400, 500, 1.0f, 0.4f, 0.15f },
    { "p", false, 0, 0, 1200, 400, 400, 500, 1.0f, 0.35f, 0.12f },
    { "d", true, 200, 1600, 4000, 120, 100, 500, 0.7f, 0.4f, 0.15f },
    { "g", true, 200, 1400, 2500, 120, 100, 500, 0.7f, 0.4f, 0.15f },
    { "b", true, 200, 1000, 1200, 120, 100, 500, 0.7f, 0.35f, 0.12f },
    { "_", false, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.5f },
} };

// A factor of 1 leaves a formant where it is, as in the last two rows. For "aa" with F1 at 730 Hz,
// Bass gives about 599 Hz and Soprano about 840 Hz.
constexpr std::array<VoiceTypeData, numVoiceTypes> voiceTypeRows { {
    { "Soprano", 1.15f, 1.08f, 1.05f },
    { "Alto", 1.05f, 1.02f, 1.01f },
    { "Tenor", 0.95f, 0.98f, 0.99f },
    { "Bass", 0.82f, 0.9f, 0.95f },
    { "Whisper", 1.0f, 1.0f, 1.0f },
    { "Robot", 1.0f, 1.0f, 1.0f },
} };
} // namespace

const std::array<PhonemeData, numPhonemes>& getPhonemeTable() noexcept { return phonemeRows; }

const std::array<VoiceTypeData, numVoiceTypes>& getVoiceTypeTable() noexcept { return voiceTypeRows; }

const PhonemeData& phonemeRow (int id) noexcept
{
    // The range is tested on the signed id, before the cast would turn -1 into a huge index. Both
    // -1 and 34 read row 0.
    return phonemeRows[(std::size_t) (id >= 0 && id < numPhonemes ? id : 0)];
}

} // namespace orvel
