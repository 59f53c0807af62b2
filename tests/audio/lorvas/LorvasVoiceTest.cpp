#include "audio/lorvas/LorvasTestSupport.h"
#include "audio/lorvas/PhonemeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace lorvasVoiceTest
{

using namespace orvel;
using orvel::test::DirectLorvas;

namespace
{
constexpr int fftOrder = 14; // 16384 points: 2.9 Hz bins at 48 kHz

/** A held note on `lyric` with pure filtered noise (breathiness 1), no vibrato, unscaled
    formants unless another voice type is given: the peak of its averaged spectrum within 15 %
    of each expected formant, checked to lie within `tolerance` of it. */
void expectFormants (const char* lyric, std::vector<double> expected, double tolerance, int voiceType = 4, double shift = 0.0)
{
    DirectLorvas d;
    d.plugin->setStateLyrics (0, lyric);
    d.setting ("breathiness", 1.0);
    d.setting ("vibrato", 0.0);
    d.setting ("formantShift", shift);
    d.setting ("voiceType", voiceType);
    d.noteOn (57);
    const auto signal = d.renderSeconds (6.0);
    const auto spectrum = orvel::test::averagedSpectrum (signal, (size_t) (0.3 * d.sampleRate), fftOrder);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const double f = expected[i];
        EXPECT_NEAR (orvel::test::peakFrequency (spectrum, d.sampleRate, f * 0.85, f * 1.15), f, f * tolerance)
            << lyric << " formant " << i + 1 << ", voice type " << voiceType << ", shift " << shift;
    }
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}
} // namespace

TEST (LorvasVoice, NoiseThroughTheFormantsPeaksAtTheVowelsFormants)
{
    expectFormants ("[aa]", { 730.0, 1090.0, 2440.0 }, 0.05);
    expectFormants ("[iy]", { 270.0, 2290.0, 3010.0 }, 0.05);
}

TEST (LorvasVoice, VoiceTypeScalesAndFormantShiftMovesTheFormants)
{
    // Soprano: F1 × 1.15, F2 × 1.08, F3 × 1.05.
    expectFormants ("[aa]", { 730.0 * 1.15, 1090.0 * 1.08, 2440.0 * 1.05 }, 0.02, 0);
    // A shift of -1 octave halves all three.
    expectFormants ("[aa]", { 365.0, 545.0, 1220.0 }, 0.05, 4, -1.0);
}

TEST (LorvasVoice, AVoicedVowelSoundsAtTheNotesPitch)
{
    DirectLorvas d;
    d.plugin->setStateLyrics (0, "[aa]");
    d.setting ("breathiness", 0.0);
    d.setting ("vibrato", 0.0);
    d.noteOn (57); // A3
    const auto signal = d.renderSeconds (2.0);
    const auto spectrum = orvel::test::averagedSpectrum (signal, (size_t) (0.3 * d.sampleRate), fftOrder);
    const double binHz = d.sampleRate / (1 << fftOrder);
    EXPECT_NEAR (orvel::test::peakFrequency (spectrum, d.sampleRate, 150.0, 300.0), 220.0, 1.0);
    // Harmonics of 220 Hz, nothing an octave below it.
    EXPECT_GT (spectrum[(size_t) std::lround (440.0 / binHz)], 20.0 * spectrum[(size_t) std::lround (110.0 / binHz)]);
}

TEST (LorvasVoice, FormantsStayBelowTheRateAtLowDeviceRates)
{
    // [s] puts F3 at 6000 Hz; soprano scaling and +1 octave ask for 12600, past the 11025 Hz
    // Nyquist frequency of 22.05 kHz.
    for (double rate : { 22050.0, 24000.0, 32000.0 })
    {
        DirectLorvas d (rate);
        d.plugin->setStateLyrics (0, "[s]");
        d.setting ("formantShift", 1.0);
        d.setting ("voiceType", 0);
        d.noteOn (60);
        const auto signal = d.renderSeconds (2.0);
        ASSERT_TRUE (allFinite (signal)) << rate;
        EXPECT_LT (peakOf (signal), 1.0f) << rate;
        EXPECT_GT (peakOf (signal), 1.0e-3f) << rate << ": it still sounds";
    }
}

TEST (LorvasVoice, NoSyllablesAndTiesSingTheNeutralVowel)
{
    // The neutral vowel has the open vowel's formants, voiced, at full amplitude: a note without
    // phonemes renders exactly as a note on [aa].
    const auto render = [] (const char* lyric)
    {
        DirectLorvas d;
        d.plugin->setStateLyrics (0, lyric);
        d.noteOn (60);
        return d.renderSeconds (0.5);
    };
    const auto reference = render ("[aa]");
    ASSERT_GT (peakOf (reference), 0.01f);
    EXPECT_EQ (render (""), reference) << "empty lyric";
    EXPECT_EQ (render ("   "), reference) << "only spaces";
    EXPECT_EQ (render (","), reference) << "a tie";
    EXPECT_NE (render ("[iy]"), reference) << "another vowel differs";

    DirectLorvas d;
    d.plugin->setStateLyrics (0, "la ~");
    d.noteOn (60);
    d.noteOn (62);
    d.block();
    std::multiset<int> phonemeCounts;
    for (int i = 0; i < LorvasPlugin::numVoicesRendered; ++i)
        if (d.voice (i)->isActive())
            phonemeCounts.insert (d.voice (i)->getNumSungPhonemes());
    EXPECT_EQ (phonemeCounts, (std::multiset<int> { 0, 2 })) << "la sings two phonemes, the tie none";
}

TEST (LorvasVoice, TheSeventeenthNoteStealsAVoiceAndTakesTheNextSyllable)
{
    // Seventeen one-phoneme syllables: syllable k sings phoneme k.
    juce::String lyric;
    for (int k = 0; k < 17; ++k)
        lyric << "[" << getPhonemeTable()[(size_t) k].name << "] ";
    DirectLorvas d;
    d.plugin->setStateLyrics (0, lyric);
    d.setting ("ampAttack", 1.0);
    for (int k = 0; k < 16; ++k)
        d.noteOn (40 + k);
    d.block();
    d.noteOn (70);
    d.block();

    std::set<int> sung;
    int active = 0;
    for (int i = 0; i < LorvasPlugin::numVoicesRendered; ++i)
    {
        const auto* v = d.voice (i);
        if (! v->isActive())
            continue;
        ++active;
        ASSERT_EQ (v->getNumSungPhonemes(), 1);
        sung.insert (v->getSungPhoneme (0).id);
        if (v->getCurrentlyPlayingNote().initialNote == 70)
        {
            EXPECT_EQ (v->getSungPhoneme (0).id, 16);
            // It attacks from the level the stolen note had reached after one block.
            EXPECT_NEAR (v->getAmpEnvelope().level, 2.0f * 512.0f / 48000.0f, 1.0e-4f);
        }
    }
    EXPECT_EQ (active, 16);
    EXPECT_EQ (sung.size(), 16u);
    EXPECT_EQ (sung.count (16), 1u);
    EXPECT_EQ (d.plugin->getNoteCounter(), 17u);
}

TEST (LorvasVoice, MessagesOutsideTheBlockPlayAtItsEdges)
{
    const auto firstSound = [] (double time)
    {
        DirectLorvas d (48000.0, 256);
        d.noteOn (60, 127, 1, time);
        d.block();
        for (int i = 0; i < 256; ++i)
            if (d.buffer.getSample (0, i) != 0.0f)
                return i;
        return -1;
    };
    EXPECT_EQ (firstSound (1.0), 255) << "past the block: its last sample";
    EXPECT_EQ (firstSound (-0.5), 0) << "before the block: its first sample";
    EXPECT_EQ (firstSound (100.0 / 48000.0), 100);
}

TEST (LorvasVoice, PhonemesFollowOneAnotherAndTheLastHolds)
{
    // "[b ah]": b for 0.3 × 0.107 s at speed 1, then ah to the note's end.
    DirectLorvas d;
    d.plugin->setStateLyrics (0, "[b ah]");
    d.noteOn (60);
    d.block (256);
    const LorvasVoice* v = nullptr;
    for (int i = 0; i < LorvasPlugin::numVoicesRendered && v == nullptr; ++i)
        if (d.voice (i)->isActive())
            v = d.voice (i);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->getPhonemeIndex(), 0);
    // b lasts max (0.3 × 0.12 / 1.12, 0.02) = 0.032 s = 1543 samples.
    for (int i = 0; i < 7; ++i)
        d.block (256);
    EXPECT_EQ (v->getPhonemeIndex(), 1);
    for (int i = 0; i < 200; ++i)
        d.block (256);
    EXPECT_EQ (v->getPhonemeIndex(), 1);
    EXPECT_NEAR (v->getSmoothedF1(), 640.0f * 1.15f, 1.0f) << "ah's F1, soprano-scaled, reached";
}

} // namespace lorvasVoiceTest
