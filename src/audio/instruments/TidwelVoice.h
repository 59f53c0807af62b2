#pragma once

#include "audio/instruments/RealtimeMpeSynthesiser.h"
#include "audio/instruments/WavetableBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace orvel
{

class TidwelPlugin;

/** One of the sixteen voices of the wavetable synthesizer: two morphing wavetable oscillators
    with unison, a stereo state-variable filter with its own envelope, an LFO and an amplitude
    envelope. It reads the plug-in's settings at the start of every sub-block and adds itself
    into channels 0 and 1. Audio thread only; it never allocates. */
class TidwelVoice : public RealtimeMpeSynthesiser::Voice
{
public:
    struct OscState
    {
        std::array<double, 4> phases { 0.0, 0.0, 0.0, 0.0 };
        int cachedUnison = -1;
        float cachedDetune = -1.0e9f;
        std::array<double, 4> ratios { 1.0, 1.0, 1.0, 1.0 };
        /** The band-limited copy each unison copy reads, kept while the frequency stays. */
        double cachedHz = -1.0, cachedRate = 0.0;
        std::array<int, 4> tableCopies { 0, 0, 0, 0 };
    };

    struct Filter
    {
        double s1 = 0.0, s2 = 0.0;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 2.0;
    };

    enum Stage
    {
        idle = 0,
        attack,
        decay,
        sustain,
        release
    };

    struct Envelope
    {
        int stage = idle;
        float level = 0.0f;
        float attackIncrement = 0.0f, decayDecrement = 0.0f, sustainLevel = 1.0f, releaseDecrement = 0.0f;

        void start (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds, double sampleRate) noexcept;

        /** One sample on: the level after it. Inline, as the render loop takes it every sample. */
        float step() noexcept
        {
            switch (stage)
            {
                case attack:
                    level += attackIncrement;
                    if (level >= 1.0f)
                    {
                        level = 1.0f;
                        stage = decay;
                    }
                    break;
                case decay:
                    level -= decayDecrement;
                    if (level <= sustainLevel)
                    {
                        level = sustainLevel;
                        stage = sustain;
                    }
                    break;
                case sustain:
                    break;
                case release:
                    level -= releaseDecrement;
                    if (level <= 0.0f)
                    {
                        level = 0.0f;
                        stage = idle;
                    }
                    break;
                default:
                    level = 0.0f;
                    break;
            }
            return level;
        }

        /** The next n levels into out, exactly as n calls of step() give them: each segment runs
            as one loop until its end or the block's. */
        void render (float* out, int n) noexcept;

        /** True when the level stays where it is (sustain or idle) until the stage changes. */
        bool isStill() const noexcept { return stage == sustain || stage == idle || stage < idle || stage > release; }

        /** The next n levels as render() gives them: true with the one level they all share in
            `held` while the envelope is still, else false with the levels in out. */
        bool renderOrHold (float* out, int n, float& held) noexcept
        {
            if (isStill())
            {
                if (stage != sustain)
                    level = 0.0f;
                held = level;
                return true;
            }
            render (out, n);
            return false;
        }
    };

    explicit TidwelVoice (TidwelPlugin&);

    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    /** One sample of an oscillator: bank (clamped 0..7), unison (clamped 1..4), morph (0..1),
        frequency in Hz, sample rate and total unison spread in semitones. The band-limited copy
        is chosen from the frequency. */
    static float renderOscillator (OscState&, int bank, int unison, float morph, double hz, double sampleRate,
                                   float detune) noexcept;

    /** The most samples renderOscillatorBlock writes at once. */
    static constexpr int maxOscillatorBlock = 64;

    /** numSamples (1..maxOscillatorBlock) samples of an oscillator at one frequency into out,
        sample for sample what renderOscillator gives. morphs holds one morph per sample when
        morphPerSample is true, else the one morph for all of them. */
    static void renderOscillatorBlock (OscState&, int bank, int unison, const float* morphs, bool morphPerSample,
                                       double hz, double sampleRate, float detune, float* out, int numSamples) noexcept;

    const Envelope& getAmpEnvelope() const noexcept { return ampEnv; }

private:
    /** Steps the clocks that outlive silence (the LFO and a filter envelope still moving) over
        numSamples of a voice whose amplitude envelope sustains at exactly 0, without rendering. */
    void advanceSilently (int numSamples, double lfoRate, float lfoDepth, double sampleRate) noexcept;
    /** The LFO's next numSamples values (at most maxOscillatorBlock), times its depth, into out. */
    void renderLfoBlock (float* out, int numSamples, int wave, double lfoRate, float lfoDepth, double sampleRate) noexcept;

    TidwelPlugin& plugin;
    std::array<OscState, 2> osc;
    std::array<Filter, 2> filters;
    /** What the filter coefficients were last computed from: a refresh with the same values
        keeps them rather than computing them again. */
    double coefficientCutoff = -1.0, coefficientK = -1.0, coefficientRate = -1.0;
    Envelope ampEnv, filterEnv;
    double lfoPhase = 0.0;
    float lfoHeld = 0.0f;
    std::uint32_t randomState = 42;
    float velocity = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (TidwelVoice)
};

} // namespace orvel
