#include "audio/lorvas/LorvasVoice.h"

#include "audio/lorvas/LorvasPlugin.h"
#include "audio/lorvas/PhonemeTable.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
float lorvasFinite (float x, float fallback) noexcept
{
    return std::isfinite (x) ? x : fallback;
}

/** The glottal pulse at phase t (0..1) with open quotient oq: a raised-cosine opening, a
    quarter-cosine closing and a short negative return. */
inline double lorvasGlottalPulse (double t, double oq) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    if (t < oq)
    {
        const double x = t / oq;
        return x < 0.65 ? (1.0 - std::cos (pi * x / 0.65)) * 0.5 : std::cos (((x - 0.65) / 0.35) * pi * 0.5);
    }
    const double y = (t - oq) / (1.0 - oq);
    return y < 0.15 ? -0.15 * std::sin (pi * y / 0.15) : 0.0;
}
} // namespace

LorvasVoice::LorvasVoice (LorvasPlugin& owner, Feed& source) : plugin (owner), feed (source)
{
    resetSmoothed();
}

void LorvasVoice::resetSmoothed() noexcept
{
    smoothed = { neutralF1, neutralF2, neutralF3, neutralB1, neutralB2, neutralB3, 0.0f, 1.0f };
}

void LorvasVoice::noteStarted()
{
    velocity = juce::jlimit (0.0f, 1.0f, currentlyPlayingNote.noteOnVelocity.asUnsignedFloat());
    glottalPhase = 0.0;
    vibratoPhase = 0.0;
    for (auto* bank : { &voicedFilters, &noiseFilters })
        for (auto& f : *bank)
            f.ic1 = f.ic2 = 0.0;
    resetSmoothed();

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : plugin.getSampleRate();
    // The level stays: a voice taken over while it sounds attacks from where it was.
    ampEnv.start (plugin.get (LorvasSetting::ampAttack), plugin.get (LorvasSetting::ampDecay),
                  plugin.get (LorvasSetting::ampSustain), plugin.get (LorvasSetting::ampRelease), rate);

    numSung = 0;
    phonemeIndex = 0;
    phonemePhase = 0.0f;
    glide = stressed = held = false;

    const auto n = feed.takeNoteNumber();
    const auto& syllables = feed.currentSyllables();
    if (syllables.empty())
        return;
    const auto& syllable = syllables[(size_t) (n % (std::uint32_t) syllables.size())];
    if (syllable.tie)
        return;
    numSung = juce::jmin ((int) syllable.phonemes.size(), maxPhonemesPerSyllable);
    std::copy_n (syllable.phonemes.begin(), numSung, sung.begin());
    glide = syllable.glide;
    stressed = syllable.stressed;
    held = syllable.held;
}

void LorvasVoice::noteStopped (bool allowTailOff)
{
    if (allowTailOff)
    {
        if (ampEnv.stage != TidwelVoice::idle)
            ampEnv.stage = TidwelVoice::release;
        return;
    }
    ampEnv.stage = TidwelVoice::idle;
    ampEnv.level = 0.0f;
    clearCurrentNote();
}

void LorvasVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (ampEnv.stage == TidwelVoice::idle)
    {
        clearCurrentNote();
        return;
    }

    const double sr = getSampleRate() > 0.0 ? getSampleRate() : plugin.getSampleRate();
    const auto setting = [this] (LorvasSetting which, float fallback) { return lorvasFinite (plugin.getModulated (which), fallback); };
    const int voiceType = juce::jlimit (0, numVoiceTypes - 1, (int) setting (LorvasSetting::voiceType, 0.0f));
    const auto& scale = getVoiceTypeTable()[(size_t) voiceType];
    const float breathiness = setting (LorvasSetting::breathiness, 0.1f);
    const double vibrato = setting (LorvasSetting::vibrato, 0.0f);
    const double vibratoRate = setting (LorvasSetting::vibratoRate, 5.0f);
    const float shift = std::exp2 (juce::jlimit (-1.0f, 1.0f, setting (LorvasSetting::formantShift, 0.0f)));
    float speed = setting (LorvasSetting::phonemeSpeed, 1.0f);
    if (speed <= 0.0f)
        speed = 1.0f;
    const float outGain = velocity * setting (LorvasSetting::masterLevel, 0.0f) * setting (LorvasSetting::outputTrim, 0.0f);
    const double f0 = currentlyPlayingNote.getFrequencyInHertz();

    // The formant ranges, each also kept below maxDesignShareOfRate of the rate.
    const float nyquistLimit = (float) (maxDesignShareOfRate * sr);
    const float f1Hi = juce::jmin (5000.0f, nyquistLimit), f2Hi = juce::jmin (8000.0f, nyquistLimit),
                f3Hi = juce::jmin (12000.0f, nyquistLimit);
    const float f1Lo = juce::jmin (80.0f, f1Hi), f2Lo = juce::jmin (200.0f, f2Hi), f3Lo = juce::jmin (500.0f, f3Hi);
    const double piOverRate = juce::MathConstants<double>::pi / sr;
    const double designLimit = maxDesignShareOfRate * sr;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1, startSample) : nullptr;
    const auto& table = getPhonemeTable();

    for (int i = 0; i < numSamples; ++i)
    {
        // 1. Phoneme timing: the last phoneme holds until the note ends.
        if (numSung > 0)
        {
            const float d = juce::jmax (0.3f * sung[(size_t) phonemeIndex].duration, 0.02f);
            phonemePhase += (float) (speed / (d * sr));
            while (phonemePhase >= 1.0f && phonemeIndex < numSung - 1)
            {
                phonemePhase -= 1.0f;
                ++phonemeIndex;
            }
            if (phonemeIndex == numSung - 1)
                phonemePhase = juce::jmin (phonemePhase, 1.0f);
        }

        // 2. Targets.
        std::array<float, 8> target { neutralF1, neutralF2, neutralF3, neutralB1, neutralB2, neutralB3, 0.0f, 1.0f };
        bool voiced = true;
        if (numSung > 0)
        {
            const auto& row = table[(size_t) juce::jlimit (0, numPhonemes - 1, sung[(size_t) phonemeIndex].id)];
            target = { row.f1, row.f2, row.f3, row.b1, row.b2, row.b3, row.noise, row.amp };
            voiced = row.voiced;
            if (glide && phonemeIndex < numSung - 1)
            {
                const auto& next = table[(size_t) juce::jlimit (0, numPhonemes - 1, sung[(size_t) phonemeIndex + 1].id)];
                const std::array<float, 8> to { next.f1, next.f2, next.f3, next.b1, next.b2, next.b3, next.noise, next.amp };
                for (size_t k = 0; k < target.size(); ++k)
                    target[k] += (to[k] - target[k]) * phonemePhase;
            }
            if (stressed)
            {
                target[7] *= 1.2f;
                target[0] *= 1.02f;
            }
        }

        // 3. Voice type, shift and range.
        target[0] = juce::jlimit (f1Lo, f1Hi, target[0] * scale.f1Factor * shift);
        target[1] = juce::jlimit (f2Lo, f2Hi, target[1] * scale.f2Factor * shift);
        target[2] = juce::jlimit (f3Lo, f3Hi, target[2] * scale.f3Factor * shift);

        // 4. Smoothing.
        for (size_t k = 0; k < smoothed.size(); ++k)
            smoothed[k] += smoothing * (target[k] - smoothed[k]);

        // 5. Vibrato.
        vibratoPhase += vibratoRate / sr;
        vibratoPhase -= std::floor (vibratoPhase);
        const double pitchFactor = std::exp2 (std::sin (juce::MathConstants<double>::twoPi * vibratoPhase) * vibrato * 0.5 / 12.0);

        // 6. Glottal pulse.
        double g = 0.0;
        const double hz = f0 * pitchFactor;
        if (sr > 0.0 && hz > 0.0 && std::isfinite (hz))
        {
            glottalPhase += hz / sr;
            glottalPhase -= std::floor (glottalPhase);
            g = lorvasGlottalPulse (glottalPhase, openQuotient);
        }

        // 7. Noise.
        noiseState = noiseState * 1664525u + 1013904223u;
        const double w = ((double) (noiseState & 0xFFFFu) * (1.0 / 32768.0) - 1.0) * 0.5;

        // 8. and 9. Excitation through the formant filters.
        const double e = voiced ? g : 0.0;
        double voicedOut = 0.0, noisyOut = 0.0;
        constexpr double formantWeights[3] = { 1.0, 0.7, 0.3 };
        for (size_t k = 0; k < 3; ++k)
        {
            auto& designed = designedFor[k];
            if (designed.frequency != smoothed[k] || designed.bandwidth != smoothed[k + 3] || designed.piOverRate != piOverRate)
            {
                const double fk = juce::jlimit (1.0, designLimit, (double) smoothed[k]);
                const double gk = std::tan (fk * piOverRate);
                const double rk = juce::jlimit (0.5, 0.995, 1.0 - (double) smoothed[k + 3] / (2.0 * fk));
                const double kk = 2.0 - 2.0 * rk;
                voicedFilters[k].design (gk, kk);
                noiseFilters[k].design (gk, kk);
                designed = { smoothed[k], smoothed[k + 3], piOverRate };
            }
            voicedOut += formantWeights[k] * voicedFilters[k].process (e);
            noisyOut += formantWeights[k] * noiseFilters[k].process (w);
        }

        // 10. Envelope.
        const float level = ampEnv.step();

        // 11. Mix.
        const double noiseShare = juce::jlimit (0.0, 1.0, (double) smoothed[6] + breathiness);
        const float out = (float) ((voicedOut * (1.0 - noiseShare) + noisyOut * noiseShare) * level * outGain * smoothed[7]);

        // 12. Output.
        left[i] += out;
        if (right != nullptr)
            right[i] += out;
    }

    if (ampEnv.stage == TidwelVoice::idle)
        clearCurrentNote();
}

} // namespace orvel
