#pragma once

#include "audio/instruments/RealtimeMpeSynthesiser.h"
#include "audio/instruments/TidwelVoice.h"
#include "audio/lorvas/LyricCompiler.h"

#include <array>
#include <cstdint>

namespace orvel
{

class LorvasPlugin;

/** One voice of the formant voice synthesizer. On note-on it takes the next syllable of its
    feed and sings its phonemes one after another: a glottal pulse train and a noise source excite
    three band-pass formant filters whose frequencies and bandwidths glide towards the current
    phoneme's. The plug-in's settings (read once per block, the envelope once per note) add
    vibrato, breathiness, voice-type formant scaling and a formant shift.

    The syllable's phonemes are copied into fixed storage at note start, so the voice never
    allocates. Audio thread only (or the thread of a bounce). */
class LorvasVoice : public RealtimeMpeSynthesiser::Voice
{
public:
    /** Where a voice takes its syllables and counts its notes. The plug-in's live voices share
        its note counter and published list; a bounce gives its voices their own. */
    class Feed
    {
    public:
        virtual ~Feed() = default;
        /** The count of notes started before this one (then counts this one). */
        virtual std::uint32_t takeNoteNumber() noexcept = 0;
        /** The syllables to sing; valid until the next call. Never allocates, locks or waits. */
        virtual const SyllableList& currentSyllables() noexcept = 0;
    };

    using Envelope = TidwelVoice::Envelope;

    /** The neutral vowel every note starts from and a note without phonemes sings. */
    static constexpr float neutralF1 = 730.0f, neutralF2 = 1090.0f, neutralF3 = 2440.0f;
    static constexpr float neutralB1 = 80.0f, neutralB2 = 90.0f, neutralB3 = 120.0f;
    /** Each smoothed formant value moves this share of the way to its target every sample. */
    static constexpr float smoothing = 0.002f;
    /** Design frequencies stay below this share of the sample rate, so the filters stay stable
        at any device rate. */
    static constexpr double maxDesignShareOfRate = 0.49;

    LorvasVoice (LorvasPlugin&, Feed&);

    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    /** What the voice sings, for tests: the phonemes of its syllable and where it is in them. */
    int getNumSungPhonemes() const noexcept { return numSung; }
    SyllablePhoneme getSungPhoneme (int index) const noexcept { return sung[(size_t) juce::jlimit (0, maxPhonemesPerSyllable - 1, index)]; }
    int getPhonemeIndex() const noexcept { return phonemeIndex; }
    bool isStressed() const noexcept { return stressed; }
    bool isGliding() const noexcept { return glide; }
    bool isHeld() const noexcept { return held; }
    const Envelope& getAmpEnvelope() const noexcept { return ampEnv; }
    /** The smoothed first formant (Hz). */
    float getSmoothedF1() const noexcept { return smoothed[0]; }

private:
    /** A trapezoidal state-variable band-pass. */
    struct BandPass
    {
        double ic1 = 0.0, ic2 = 0.0;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;

        void design (double g, double k) noexcept
        {
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }

        double process (double x) noexcept
        {
            const double d = x - ic2;
            const double bp = a1 * ic1 + a2 * d;
            const double lp = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0 * bp - ic1;
            ic2 = 2.0 * lp - ic2;
            return bp;
        }
    };

    void resetSmoothed() noexcept;

    LorvasPlugin& plugin;
    Feed& feed;

    float velocity = 0.0f;
    double glottalPhase = 0.0;
    float openQuotient = 0.6f;
    double vibratoPhase = 0.0;
    /** Per formant, the filter of the voiced source and the filter of the noise. Both output
        channels carry the same signal, so one set serves them both. */
    std::array<BandPass, 3> voicedFilters, noiseFilters;
    /** The formant, bandwidth and rate each filter pair was last designed for: a held vowel's
        smoothed values settle, and its filters are then not designed again every sample. */
    struct Design
    {
        float frequency = -1.0f, bandwidth = -1.0f;
        double piOverRate = -1.0;
    };
    std::array<Design, 3> designedFor {};
    Envelope ampEnv;

    std::array<SyllablePhoneme, maxPhonemesPerSyllable> sung {};
    int numSung = 0, phonemeIndex = 0;
    float phonemePhase = 0.0f;
    bool glide = false, stressed = false, held = false;

    /** F1, F2, F3, B1, B2, B3, noise, amplitude. */
    std::array<float, 8> smoothed {};
    std::uint32_t noiseState = 12345;

    JUCE_DECLARE_NON_COPYABLE (LorvasVoice)
};

} // namespace orvel
