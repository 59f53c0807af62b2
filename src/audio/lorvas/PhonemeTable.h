#pragma once

#include <array>

namespace orvel
{

/** One row of the formant voice's phoneme table: whether the glottal source sounds, the three
    formant centre frequencies and bandwidths (Hz), the noise amount (0..1), the amplitude and
    the relative duration weight the lyric compiler shares a syllable out by. A zero frequency
    is legal: the voice lifts it into its formant range. */
struct PhonemeData
{
    const char* name;
    bool voiced;
    float f1, f2, f3;
    float b1, b2, b3;
    float noise, amp, weight;
};

/** The formant scaling of a voice type: each target formant frequency is multiplied by its
    factor. */
struct VoiceTypeData
{
    const char* name;
    float f1Factor, f2Factor, f3Factor;
};

inline constexpr int numPhonemes = 34;
inline constexpr int numVoiceTypes = 6;

/** The 34 phonemes; a phoneme id is its row. Row 0 ("aa") is the neutral open vowel. */
const std::array<PhonemeData, numPhonemes>& getPhonemeTable() noexcept;

/** Soprano, Alto, Tenor, Bass, Whisper, Robot. */
const std::array<VoiceTypeData, numVoiceTypes>& getVoiceTypeTable() noexcept;

/** The row of a phoneme id, with ids outside the table read as 0. */
const PhonemeData& phonemeRow (int id) noexcept;

} // namespace orvel
