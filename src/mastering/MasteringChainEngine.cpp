/*
 * Runs audio in place through a reorderable row of modules and a final maximizer, then blends the
 * result with a dry copy delayed by the same latency. A prepare call has to come first; until then
 * process, setState and reset do nothing. Settings reach the audio through two banks of smoothers
 * whose targets are set on a state change and which the processing then approaches. Each call is
 * cut into chunks no longer than the prepared block size, and each chunk takes either the full
 * chain or a delay-only bypass. Settings, processing and metering share plain fields without a
 * lock.
 */
#include "mastering/MasteringChainEngine.h"

#include "base/Logger.h"
#include "engine/DecibelGain.h"
#include "mastering/stages/ColorStage.h"
#include "mastering/LoudnessMeter.h"
#include "mastering/MasteringModuleStage.h"
#include "mastering/stages/Maximizer.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/SampleDelayLine.h"
#include "mastering/stages/BassStage.h"
#include "mastering/stages/CleanStage.h"
#include "mastering/stages/DynamicsStage.h"
#include "mastering/stages/EQStage.h"
#include "mastering/stages/ImagerStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvel::mastering
{

namespace
{
// Bank 1 slots.
enum : size_t
{
    // The values index bank1, and the Dynamics and Imager stages are built with elements picked by
    // these slots, so a slot has to be set in applySettings under the same name.
    inputGainSlot = 0,
    maximizerDriveSlot,
    maximizerCeilingSlot,
    maximizerLinkSlot,
    colorDriveSlot,
    colorMixSlot,
    colorClipDriveSlot,
    colorClipOnSlot,
    chainMixSlot,
    multibandSlot,
    imagerActiveSlot,
    // Comes to 11 and sizes both banks. Bank 2 needs exactly that many, 7 enables plus 4 widths,
    // so removing a bank 1 slot would leave the last width out of range.
    bankSize
};
// Bank 2: slots 0..6 are the module enables by module id, 7..10 the imager widths.
constexpr size_t firstWidthSlot = 7;

// Equals +120 dB relative to full scale. Applied in the full chain only; bypass passes finite
// samples unclamped.
constexpr float inputLimit = 1.0e6f;

// The floor of 1e-8 keeps silence away from log10(0): level 0 gives -160 dB, 1.0 gives 0 dB.
float levelDb (float level) noexcept
{
    return 20.0f * std::log10 (std::max (level, 1.0e-8f));
}
} // namespace

// Holds the whole engine state. It must stay at one address, because the Imager stage keeps
// working through pointers into bank2.
struct MasteringChainEngine::Impl
{
    // Format.
    double sampleRate = 48000.0;
    // Sets the meter's format only; process decides between mono and stereo from the channels of
    // each call.
    int numChannels = 2;
    int blockSize = 512;
    int quality = qualityPerformance;
    int factor = 4;
    bool rateClamped = false;
    bool prepared = false;

    // The per-sample module stages by module id (the Color slot stays empty: Color runs per block).
    std::array<std::unique_ptr<MasteringModuleStage>, numOrderedModules> stages;
    ColorStage color;
    Maximizer maximizer;

    // Samples by which the dry path is delayed and which the engine reports as its latency. Only
    // the maximizer and Color add to it, so another stage with latency would need to be counted in
    // prepare.
    int totalLatency = 0;
    std::array<std::vector<float>, 2> wet, dry;
    std::array<SampleDelayLine, 2> totalDelays;

    LoudnessMeter meter;
    MeterSnapshot snapshot;

    MasteringState applied = defaultState();
    // activeOrder is what process runs now, pendingOrder what was last requested. They differ only
    // while a fade-out is under way.
    std::array<std::int32_t, numOrderedModules> activeOrder { 0, 1, 2, 3, 4, 5 }, pendingOrder { 0, 1, 2, 3, 4, 5 };
    float fadeGain = 1.0f;
    // -1 fades the wet signal out before an order change, 1 fades it back in, 0 means no fade.
    int fadeState = 0;
    float fadeStep = 1.0f / 240.0f, mixStep = 1.0f / 480.0f;
    // Samples for which the chain mix is still held after bypass ends, while the wet path fills up
    // with signal.
    int refillCountdown = 0;
    // Set by the first bypassed chunk, not by the setting itself, since the mix has to ramp down
    // to 0 first.
    bool inBypass = false;

    std::array<ParameterSmoother, bankSize> bank1 {};
    std::array<ParameterSmoother, bankSize> bank2 {};

    // Stages are made in the body, when both banks already exist although they are declared after
    // the stages. The Color entry stays null, so every loop over the stages checks for null.
    Impl()
    {
        stages[moduleEQ] = std::make_unique<EQStage>();
        stages[moduleClean] = std::make_unique<CleanStage>();
        stages[moduleBass] = std::make_unique<BassStage>();
        stages[moduleDynamics] = std::make_unique<DynamicsStage> (bank1[multibandSlot]);
        stages[moduleImager] = std::make_unique<ImagerStage> (
            std::array<ParameterSmoother*, 4> { &bank2[firstWidthSlot], &bank2[firstWidthSlot + 1],
                                                &bank2[firstWidthSlot + 2], &bank2[firstWidthSlot + 3] },
            bank1[imagerActiveSlot]);
    }

    void prepare (const ProcessSpec& spec, const MasteringState& state);
    void applySettings (const MasteringState& state, bool first) noexcept;
    void clearProcessingState() noexcept;
    void reset() noexcept;
    void process (float* const* channels, int channelCount, int numSamples) noexcept;
    void runBypassed (float* left, float* right, bool mono, int n) noexcept;
    void runModule (int id, int n) noexcept;
    void fillSnapshot() noexcept;

    void forEachSmoother (auto&& function) noexcept
    {
        for (auto& s : bank1)
            function (s);
        for (auto& s : bank2)
            function (s);
    }
};

// Allocates, so it belongs outside the audio callback. The latency is read only after Color and
// the maximizer are prepared, and the delay lines are sized from it afterwards.
void MasteringChainEngine::Impl::prepare (const ProcessSpec& spec, const MasteringState& state)
{
    const double requested = spec.sampleRate;
    rateClamped = ! (std::isfinite (requested) && requested >= minimumSampleRate && requested <= maximumSampleRate);
    // A finite rate goes to the nearest limit, so 22050 becomes 32000; NaN or infinity becomes
    // 48000. Both cases set rateClamped.
    sampleRate = std::isfinite (requested) ? std::clamp (requested, minimumSampleRate, maximumSampleRate) : 48000.0;
    if (rateClamped)
        ORVEL_LOG_WARN ("Mastering chain: sample rate %g Hz is outside 32000..192000 Hz; the chain is designed for %g Hz",
                        requested, sampleRate);

    numChannels = spec.numChannels < 2 ? 1 : 2;
    // At least 1, because process advances by blockSize and would never end with 0.
    blockSize = std::max (1, static_cast<int> (spec.maximumBlockSize));
    quality = spec.quality == qualityFinalize ? qualityFinalize : qualityPerformance;
    factor = quality == qualityFinalize ? 8 : 4;

    color.prepare (sampleRate, factor, blockSize);
    maximizer.prepare (sampleRate, factor, blockSize);
    totalLatency = maximizer.getLatencySamples() + color.getLatencySamples();

    for (int c = 0; c < 2; ++c)
    {
        wet[(size_t) c].assign ((size_t) blockSize, 0.0f);
        dry[(size_t) c].assign ((size_t) blockSize, 0.0f);
        totalDelays[(size_t) c].prepare (totalLatency);
    }
    for (auto& stage : stages)
        if (stage != nullptr)
            stage->prepare (sampleRate, blockSize);

    forEachSmoother ([this] (ParameterSmoother& s) { s.setTimeConstant (0.01, sampleRate); });
    // Linear steps per sample: 5 ms for the order fade and 10 ms for the chain mix, so 1/240 and
    // 1/480 at 48 kHz.
    fadeStep = static_cast<float> (1.0 / (0.005 * sampleRate));
    mixStep = static_cast<float> (1.0 / (0.01 * sampleRate));

    meter.prepare (numChannels, sampleRate);

    // With prepared false, applySettings can't take a re-prepare during bypass for the end of a
    // bypass and start the refill.
    prepared = false;
    applySettings (state, true);
    prepared = true;
    reset();
}

// Called with first set from prepare, where everything takes effect at once; otherwise values
// glide and a new order waits for a fade. All targets come from the sanitized copy, not from the
// caller's state.
void MasteringChainEngine::Impl::applySettings (const MasteringState& state, bool first) noexcept
{
    const auto s = sanitize (state);
    const bool leavingBypass = prepared && inBypass && ! s.globalBypassed;

    for (auto& stage : stages)
        if (stage != nullptr)
            stage->applySettings (s, first);
    maximizer.applySettings (s, first);

    bank1[inputGainSlot].target = gainFromDb (s.inputGainDb);
    bank1[maximizerDriveSlot].target = gainFromDb (s.maximizer.drive);
    bank1[maximizerCeilingSlot].target = gainFromDb (s.maximizer.ceiling);
    bank1[maximizerLinkSlot].target = s.maximizer.stereoLink;
    bank1[colorDriveSlot].target = gainFromDb (s.color.drive);
    bank1[colorMixSlot].target = s.color.mix;
    bank1[colorClipDriveSlot].target = gainFromDb (s.color.clipDrive);
    bank1[colorClipOnSlot].target = s.color.clip ? 1.0f : 0.0f;
    bank1[chainMixSlot].target = s.globalBypassed ? 0.0f : 1.0f;
    bank1[multibandSlot].target = s.multiband ? 1.0f : 0.0f;
    // Exact comparison on purpose of the skip: only widths of precisely 1 let runModule leave the
    // Imager out, once its smoother has settled.
    const bool allWidthsOne = std::all_of (s.width.begin(), s.width.end(), [] (float w) { return w == 1.0f; });
    bank1[imagerActiveSlot].target = allWidthsOne ? 0.0f : 1.0f;
    for (size_t m = 0; m < (size_t) numModules; ++m)
        bank2[m].target = s.enabled[m] ? 1.0f : 0.0f;
    for (size_t w = 0; w < 4; ++w)
        bank2[firstWidthSlot + w].target = s.width[w];

    if (first)
    {
        activeOrder = pendingOrder = s.order;
        fadeGain = 1.0f;
        fadeState = 0;
    }
    else if (s.order != pendingOrder)
    {
        // A request during a fade-in turns it round from the current gain; one during a fade-out
        // just replaces the order that will be swapped in.
        pendingOrder = s.order;
        fadeState = -1;
    }

    applied = s;
    // The quality fixed by prepare stays in force, since the factor and the latency depend on it;
    // a different quality in a later state has no effect.
    applied.quality = quality;

    if (leavingBypass)
    {
        // The stages have not run during bypass, so their old state is dropped. The total delays
        // are kept on purpose: they hold the latest input, and the dry signal goes on without a
        // gap while the wet path refills.
        clearProcessingState();
        inBypass = false;
        refillCountdown = totalLatency;
        bank1[chainMixSlot].current = 0.0f;
        meter.reset();
        snapshot = MeterSnapshot {};
    }

    if (first)
        forEachSmoother ([] (ParameterSmoother& smoother) { smoother.snapToTarget(); });
}

// Leaves the total delays alone, which leaving bypass relies on; reset clears them itself.
void MasteringChainEngine::Impl::clearProcessingState() noexcept
{
    color.reset();
    maximizer.reset();
    for (auto& stage : stages)
        if (stage != nullptr)
            stage->reset();
    for (int c = 0; c < 2; ++c)
    {
        std::fill (wet[(size_t) c].begin(), wet[(size_t) c].end(), 0.0f);
        std::fill (dry[(size_t) c].begin(), dry[(size_t) c].end(), 0.0f);
    }
}

// Snaps the smoothers and adopts a pending order without a fade, as no earlier signal is left to
// fade from.
void MasteringChainEngine::Impl::reset() noexcept
{
    clearProcessingState();
    for (auto& delay : totalDelays)
        delay.clear();
    inBypass = false;
    refillCountdown = 0;
    forEachSmoother ([] (ParameterSmoother& smoother) { smoother.snapToTarget(); });
    activeOrder = pendingOrder = applied.order;
    fadeGain = 1.0f;
    fadeState = 0;
    meter.reset();
    snapshot = MeterSnapshot {};
}

// Sends the input through the same total delays as the dry path, so the latency doesn't change and
// those delays are current when the chain resumes.
void MasteringChainEngine::Impl::runBypassed (float* left, float* right, bool mono, int n) noexcept
{
    // Entering bypass starts the snapshot afresh. The loudness meter is not fed here, so only the
    // peaks and the non-finite count move.
    if (! inBypass)
    {
        inBypass = true;
        meter.reset();
        snapshot = MeterSnapshot {};
    }

    float inputPeak = 0.0f, outputPeak = 0.0f;
    float* channels[2] = { left, right };
    for (int c = 0; c < (mono ? 1 : 2); ++c)
    {
        float* samples = channels[c];
        auto& delay = totalDelays[(size_t) c];
        for (int i = 0; i < n; ++i)
        {
            float x = samples[i];
            if (! std::isfinite (x))
            {
                x = 0.0f;
                ++snapshot.nonFiniteSamples;
            }
            inputPeak = std::max (inputPeak, std::abs (x));
            const float y = delay.process (x);
            samples[i] = y;
            outputPeak = std::max (outputPeak, std::abs (y));
        }
    }
    snapshot.inputPeakDb = std::max (snapshot.inputPeakDb, levelDb (inputPeak));
    snapshot.outputPeakDb = std::max (snapshot.outputPeakDb, levelDb (outputPeak));
}

// For every ordered module but Color, whose stage pointer is null. A skipped module keeps the 0 dB
// reduction written at the start of process; one still fading out keeps running until its smoother
// has settled.
void MasteringChainEngine::Impl::runModule (int id, int n) noexcept
{
    auto& enable = bank2[(size_t) id];
    if (enable.isSettledOff())
        return;
    if (id == moduleImager && bank1[imagerActiveSlot].isSettledOff())
        return;

    stages[(size_t) id]->processBlock (wet[0].data(), wet[1].data(), n, enable, snapshot.moduleGainReductionDb[(size_t) id]);
}

void MasteringChainEngine::Impl::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numSamples <= 0 || channelCount <= 0 || channels[0] == nullptr)
        return;
    const bool mono = channelCount < 2 || channels[1] == nullptr;

    juce::ScopedNoDenormals noDenormals;

    // These readings cover one call only, while input peak and non-finite count build up until the
    // snapshot is restarted.
    snapshot.moduleGainReductionDb.fill (0.0f);
    snapshot.eqDynamicGainDb.fill (0.0f);
    snapshot.cleanCutDb.fill (0.0f);
    snapshot.dynamicsGainReductionDb.fill (0.0f);
    snapshot.bassLevels.fill (0.0f);

    auto& mix = bank1[chainMixSlot];
    auto& inputGain = bank1[inputGainSlot];

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        float* left = channels[0] + start;
        float* right = mono ? left : channels[1] + start;

        // Both values must be 0: after bypass is requested the chain goes on running until the 10
        // ms mix ramp has ended.
        if (mix.target <= 0.0f && mix.current <= 0.0f)
        {
            runBypassed (left, right, mono, n);
            continue;
        }

        float* wetLeft = wet[0].data();
        float* wetRight = wet[1].data();
        float* dryLeft = dry[0].data();
        float* dryRight = dry[1].data();

        // Input: sanitise, trim, and split into the delayed dry path and the wet path.
        float inputPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float g = inputGain.step();
            float x = left[i];
            if (! std::isfinite (x))
            {
                x = 0.0f;
                ++snapshot.nonFiniteSamples;
            }
            x = std::clamp (x, -inputLimit, inputLimit);
            inputPeak = std::max (inputPeak, std::abs (x));
            // The dry copy is taken before the input gain, so the trim belongs to the wet signal
            // alone.
            dryLeft[i] = totalDelays[0].process (x);
            wetLeft[i] = g * x;

            // In mono the right path gets a copy of the left, so the stages can work on two
            // channels; it is never written out or counted twice.
            float y = x;
            if (! mono)
            {
                y = right[i];
                if (! std::isfinite (y))
                {
                    y = 0.0f;
                    ++snapshot.nonFiniteSamples;
                }
                y = std::clamp (y, -inputLimit, inputLimit);
                inputPeak = std::max (inputPeak, std::abs (y));
            }
            dryRight[i] = totalDelays[1].process (y);
            wetRight[i] = g * y;
        }
        snapshot.inputPeakDb = std::max (snapshot.inputPeakDb, levelDb (inputPeak));

        for (const auto id : activeOrder)
        {
            // Color is called even when disabled and gets its enable smoother along, as its
            // latency is always part of totalLatency.
            if (id == moduleColor)
                color.process (wetLeft, wetRight, n,
                               { bank1[colorDriveSlot], bank1[colorMixSlot], bank1[colorClipDriveSlot],
                                 bank1[colorClipOnSlot], bank2[moduleColor] });
            else
                runModule (id, n);
        }
        const float maximizerChange = maximizer.process (
            wetLeft, wetRight, n,
            { bank1[maximizerDriveSlot], bank1[maximizerCeilingSlot], bank1[maximizerLinkSlot], bank2[moduleMaximizer] });
        auto& maximizerReduction = snapshot.moduleGainReductionDb[moduleMaximizer];
        // Keeps the lowest change over the call's chunks: -1.5, -3 and -0.5 dB report -3. A
        // positive change leaves the 0 in place.
        maximizerReduction = std::min (maximizerReduction, maximizerChange);

        // Output: order fade, chain mix against the delayed dry signal.
        // The fade and the mix in locals for the block: the samples written could otherwise be
        // these very floats, which would be read again for every sample.
        float gainOfFade = fadeGain, mixNow = mix.current;
        int fading = fadeState, refill = refillCountdown;
        const float mixTarget = mix.target, fadeIncrement = fadeStep, mixIncrement = mixStep;
        for (int i = 0; i < n; ++i)
        {
            if (fading != 0)
            {
                gainOfFade = std::clamp (gainOfFade + static_cast<float> (fading) * fadeIncrement, 0.0f, 1.0f);
                if (fading > 0 && gainOfFade >= 1.0f)
                    fading = 0;
            }
            // The mix moves linearly, not through the smoother's own step. With a latency of 100
            // samples at 48 kHz it stays at 0 for 100 samples and reaches 1 about 480 later.
            if (refill > 0)
                --refill;
            else if (mixNow < mixTarget)
                mixNow = std::min (mixNow + mixIncrement, mixTarget);
            else if (mixNow > mixTarget)
                mixNow = std::max (mixNow - mixIncrement, mixTarget);
            const float m = mixNow;

            // The fade scales only the wet part. With dry 0.5, wet 0.8, fade 0.5 and mix 0.5 the
            // output is 0.5 + (0.4 - 0.5) * 0.5 = 0.45.
            float outLeft = dryLeft[i] + (wetLeft[i] * gainOfFade - dryLeft[i]) * m;
            // Checked after the mix, because a non-finite wet sample spoils the sum even at mix 0
            // (infinity times 0 is NaN).
            if (! std::isfinite (outLeft))
            {
                outLeft = 0.0f;
                ++snapshot.nonFiniteSamples;
            }
            left[i] = outLeft;
            if (! mono)
            {
                float outRight = dryRight[i] + (wetRight[i] * gainOfFade - dryRight[i]) * m;
                if (! std::isfinite (outRight))
                {
                    outRight = 0.0f;
                    ++snapshot.nonFiniteSamples;
                }
                right[i] = outRight;
            }
        }
        fadeGain = gainOfFade;
        mix.current = mixNow;
        fadeState = fading;
        refillCountdown = refill;

        // The order changes only between chunks, when the wet signal is silent. At 48 kHz with
        // chunks of 512 the fade-out ends near sample 240, the wet part stays at 0 for the rest,
        // and the next chunk starts fading in with the new order.
        if (fadeState < 0 && fadeGain <= 0.0f)
        {
            activeOrder = pendingOrder;
            fadeState = 1;
        }

        // Measures the finished output, after fade and mix, which was written in place.
        const float* written[2] = { left, right };
        meter.process (written, mono ? 1 : 2, n);
    }

    // In bypass the idle meter's values would overwrite the output peak that runBypassed has
    // gathered.
    if (! inBypass)
        fillSnapshot();
}

void MasteringChainEngine::Impl::fillSnapshot() noexcept
{
    const float m = bank1[chainMixSlot].current;
    // Each stage gets its enable times the chain mix as a weight: enable 0.5 at mix 0.5 passes
    // 0.25.
    for (size_t id = 0; id < stages.size(); ++id)
        if (stages[id] != nullptr)
            stages[id]->readMeters (snapshot, bank2[id].current * m);

    const auto& measured = meter.getSnapshot();
    // Copied field by field, since assigning the whole snapshot would wipe the input peak, the
    // non-finite count and the module readings kept here.
    snapshot.outputPeakDb = measured.outputPeakDb;
    snapshot.truePeakDb = measured.truePeakDb;
    snapshot.momentaryLufs = measured.momentaryLufs;
    snapshot.shortTermLufs = measured.shortTermLufs;
    snapshot.integratedLufs = measured.integratedLufs;
    snapshot.loudnessRange = measured.loudnessRange;
    snapshot.correlation = measured.correlation;
    snapshot.measuredSeconds = measured.measuredSeconds;
}

//==============================================================================
MasteringChainEngine::MasteringChainEngine() : impl (std::make_unique<Impl>()) {}
// Defined where Impl is a complete type, which deleting it through the smart pointer needs.
MasteringChainEngine::~MasteringChainEngine() = default;

void MasteringChainEngine::prepare (const ProcessSpec& spec, const MasteringState& state)
{
    impl->prepare (spec, state);
}

// Must not overlap with process, which reads and writes the same smoothers and fade fields. A
// state sent before prepare is dropped, not stored.
void MasteringChainEngine::setState (const MasteringState& state) noexcept
{
    if (impl->prepared)
        impl->applySettings (state, false);
}

void MasteringChainEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    impl->process (channels, numChannels, numSamples);
}

void MasteringChainEngine::reset() noexcept
{
    if (impl->prepared)
        impl->reset();
}

bool MasteringChainEngine::isPrepared() const noexcept { return impl->prepared; }
int MasteringChainEngine::getLatencySamples() const noexcept { return impl->prepared ? impl->totalLatency : 0; }
// Returns a copy, so the caller's values stay put while later calls go on measuring.
MeterSnapshot MasteringChainEngine::getMeterSnapshot() const noexcept { return impl->snapshot; }
double MasteringChainEngine::getProcessingSampleRate() const noexcept { return impl->sampleRate; }
bool MasteringChainEngine::wasSampleRateClamped() const noexcept { return impl->rateClamped; }

} // namespace orvel::mastering
