/*
 * A drum synthesizer whose channels each answer to one MIDI note and mix an oscillator with
 * filtered noise. Settings live in atomics; level, pan, tune and the master level are also bound
 * to automatable parameters, and applyToBuffer copies those into the atomics at the start of each
 * block. It then lets note-ons restart their channels through trigger and adds the active channels
 * into the cleared stereo output with renderChannel. Patches are saved and restored as a value
 * tree, where the bound values must go through the parameters because the next block overwrites
 * the atomics.
 */
#include "audio/quarro/QuarroPlugin.h"

#include "base/Logger.h"
#include "base/TreeValues.h"
#include "engine/playback/MidiMessageArray.h"

#include <cmath>

namespace orvel
{

namespace
{
using QuarroFields = QuarroPlugin::ChannelSettings;

// Ranges are those of the drum editor's controls; a filter resonance above 1 would make the
// filter's damping negative, so stored values never leave them.
const std::array<QuarroPlugin::SettingInfo, 12> quarroSettingTable { {
    { "tune", 0.0f, -24.0f, 24.0f, &QuarroFields::tune },
    { "pitchDecay", 0.06f, 0.001f, 1.0f, &QuarroFields::pitchDecay },
    { "noiseLevel", 0.0f, 0.0f, 1.0f, &QuarroFields::noiseLevel },
    { "noiseColor", 8000.0f, 200.0f, 16000.0f, &QuarroFields::noiseColor },
    { "attack", 0.001f, 0.0f, 0.1f, &QuarroFields::attack },
    { "hold", 0.0f, 0.0f, 0.5f, &QuarroFields::hold },
    { "decay", 0.4f, 0.01f, 5.0f, &QuarroFields::decay },
    { "filterCutoff", 20000.0f, 20.0f, 20000.0f, &QuarroFields::filterCutoff },
    { "filterReso", 0.0f, 0.0f, 1.0f, &QuarroFields::filterReso },
    { "drive", 0.0f, 0.0f, 1.0f, &QuarroFields::drive },
    { "level", 0.8f, 0.0f, 1.0f, &QuarroFields::level },
    { "pan", 0.0f, -1.0f, 1.0f, &QuarroFields::pan },
} };

// The note that triggers a channel also sets its pitch at tune 0, so changing a number here
// changes both. The notes must differ, as channelForNote returns the first match.
constexpr int quarroBaseNotes[QuarroPlugin::numChannels] = { 36, 38, 42, 46, 39, 45, 49, 51 };
// In the same order as the base notes; the constructor also builds the parameters' display names
// from these.
const char* const quarroChannelNames[QuarroPlugin::numChannels] = { "Kick", "Snare", "Closed HH", "Open HH",
                                                                     "Clap", "Tom", "Crash", "Ride" };
constexpr int quarroMaxNameLength = 64;
constexpr float quarroDefaultMaster = 0.8f;
/** Wave shapes kept as they are, even when they silence the oscillator, within this range. */
constexpr int quarroWaveShapeLimit = 1000;

// The result points into the static table. "waveShape" is not in it, because that setting is an
// integer with its own range, and callers handle that key first.
const QuarroPlugin::SettingInfo* findQuarroInfo (const juce::String& key) noexcept
{
    for (const auto& info : quarroSettingTable)
        if (key == info.key)
            return &info;
    return nullptr;
}

float quarroSanitise (const QuarroPlugin::SettingInfo& info, double value) noexcept
{
    // Clamping cannot repair a NaN, so non-finite values are caught first. A decay of 9 becomes 5,
    // while an infinite one becomes the default 0.4.
    if (! std::isfinite (value))
        return info.defaultValue;
    return (float) juce::jlimit ((double) info.minValue, (double) info.maxValue, value);
}

/** The master level stored for a value: 0..1, the default for a value that is no number. */
float quarroSanitiseMaster (double value) noexcept
{
    return std::isfinite (value) ? (float) juce::jlimit (0.0, 1.0, value) : quarroDefaultMaster;
}

/** Coefficients of the trapezoidal state-variable low-pass; the design frequency stays below
    0.49 x the rate, where the tangent would otherwise turn and the filter blow up. */
void quarroDesignLowPass (double cutoff, double rate, double k, double& a1, double& a2, double& a3) noexcept
{
    // At a rate of 32000 Hz a cutoff of 20000 Hz is designed as 15680 Hz.
    const double f = juce::jlimit (1.0, 0.49 * rate, cutoff);
    const double g = std::tan (juce::MathConstants<double>::pi * f / rate);
    // k is the damping: 2 gives no resonant peak and 0 leaves the filter undamped. The three
    // coefficients belong together and are used as a set by quarroLowPassTick.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

inline double quarroLowPassTick (double x, double& s1, double& s2, double a1, double a2, double a3) noexcept
{
    const double d = x - s2;
    // Both outputs are computed from the old states before either state is updated; changing that
    // order would change the filter.
    const double band = a1 * s1 + a2 * d;
    const double low = s2 + a2 * s1 + a3 * d;
    s1 = 2.0 * band - s1;
    s2 = 2.0 * low - s2;
    return low;
}
} // namespace

//==============================================================================
const std::array<QuarroPlugin::SettingInfo, 12>& QuarroPlugin::getSettingInfos()
{
    return quarroSettingTable;
}

int QuarroPlugin::channelForNote (int noteNumber) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (quarroBaseNotes[c] == noteNumber)
            return c;
    // Notes without a channel of their own give -1, and applyToBuffer skips them.
    return -1;
}

int QuarroPlugin::baseNoteOf (int channel) noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? quarroBaseNotes[channel] : 0;
}

juce::String QuarroPlugin::defaultChannelName (int channel)
{
    return juce::isPositiveAndBelow (channel, numChannels) ? quarroChannelNames[channel] : "";
}

QuarroPlugin::QuarroPlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info)
{
    // The names must be in place before the bindings are made, because each display name starts
    // with the channel's name.
    for (int c = 0; c < numChannels; ++c)
        channelNames[(size_t) c] = defaultChannelName (c);

    size_t index = 0;
    // Links one parameter to one atomic. The parameter starts from the setting's current value and
    // the glide starts from the parameter's, so a new plug-in does not ramp on its first block.
    // The binding keeps the address of the atomic, which therefore has to live as long as the
    // binding does.
    auto bind = [this, &index] (const juce::String& id, const juce::String& displayName, float lo, float hi,
                                std::atomic<float>& setting, bool smoothed)
    {
        auto& b = bindings[index++];
        b.setting = &setting;
        b.smoothed = smoothed;
        b.parameter = addBoundParameter (id, displayName, { lo, hi }, setting.load(), id);
        b.smoothedValue = b.parameter->getCurrentValue();
    };

    for (int c = 0; c < numChannels; ++c)
    {
        auto& ch = channels[(size_t) c];
        // Ids count channels from 1, as in "ch1Level". createPatchTree and restorePatchTree build
        // the same ids from the same parts, so a change here must be made there too.
        const juce::String number (c + 1);
        const auto prefix = number + " " + channelNames[(size_t) c];
        bind ("ch" + number + "Level", prefix + " Level", 0.0f, 1.0f, ch.level, true);
        bind ("ch" + number + "Pan", prefix + " Pan", -1.0f, 1.0f, ch.pan, true);
        bind ("ch" + number + "Tune", prefix + " Tune", -24.0f, 24.0f, ch.tune, false);
    }
    bind ("masterLevel", "Master Level", 0.0f, 1.0f, masterLevel, true);
    // Three bindings per channel and one for the master: 25 with eight channels. Later loops use
    // the parameter of each binding without a null check, so none may be left unfilled.
    jassert (index == bindings.size());

    ORVEL_LOG_INFO ("QuarroPlugin: Created");
}

QuarroPlugin::~QuarroPlugin() = default;

void QuarroPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The rate is a divisor in trigger and renderChannel, so zero or a negative rate is replaced.
    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    for (auto& v : voices)
    {
        // Live playback carries the noise sequence on; an offline render starts it from its first
        // state, so that two renders of one project are the same.
        const auto noise = v.noiseState;
        v = ChannelVoice();
        if (! info.isRendering)
            v.noiseState = noise;
    }
    // The glides jump to their targets, so playback starts at the current parameter values instead
    // of ramping from old ones.
    for (auto& b : bindings)
        b.smoothedValue = b.parameter->getCurrentValue();
    ORVEL_LOG_INFO ("QuarroPlugin::initialise  -  SR=%.0f", sampleRate);
}

//==============================================================================
bool QuarroPlugin::setChannelSetting (int channel, const juce::String& key, double value) noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannels))
        return false;
    auto& ch = channels[(size_t) channel];
    if (key == "waveShape")
    {
        // Clamped before rounding, so the result fits an int: 2.6 becomes 3 and anything below -1
        // becomes -1. A non-finite value selects shape 0, the sine.
        const double shape = std::isfinite (value) ? juce::jlimit (-1.0, (double) quarroWaveShapeLimit, value) : 0.0;
        ch.waveShape.store ((int) std::lround (shape), std::memory_order_relaxed);
        return true;
    }
    // Level, pan and tune can be set here too, but the next block writes them again from their
    // parameters; a lasting change has to go through the parameter.
    const auto* info = findQuarroInfo (key);
    if (info == nullptr)
        return false;
    (ch.*(info->field)).store (quarroSanitise (*info, value), std::memory_order_relaxed);
    return true;
}

double QuarroPlugin::getChannelSetting (int channel, const juce::String& key) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannels))
        return 0.0;
    const auto& ch = channels[(size_t) channel];
    if (key == "waveShape")
        return ch.waveShape.load (std::memory_order_relaxed);
    const auto* info = findQuarroInfo (key);
    // An unknown key or channel reads as 0, which a caller cannot tell from a stored zero.
    return info != nullptr ? (double) (ch.*(info->field)).load (std::memory_order_relaxed) : 0.0;
}

void QuarroPlugin::setMasterLevel (double value) noexcept
{
    // Holds only until the next block copies the master parameter over it, which is why
    // restorePatchTree sets the parameter as well.
    masterLevel.store (quarroSanitiseMaster (value), std::memory_order_relaxed);
}

juce::String QuarroPlugin::getChannelName (int channel) const
{
    return juce::isPositiveAndBelow (channel, numChannels) ? channelNames[(size_t) channel] : juce::String();
}

void QuarroPlugin::setChannelName (int channel, const juce::String& newName)
{
    if (juce::isPositiveAndBelow (channel, numChannels))
        channelNames[(size_t) channel] = newName.substring (0, quarroMaxNameLength);
}

bool QuarroPlugin::setModulationOffset (const juce::String& key, float offset) noexcept
{
    if (key != "masterLevel")
        return false;
    // The offset is kept apart from the level itself and may have any finite size;
    // getModulatedMasterLevel limits the sum.
    masterLevelOffset.store (std::isfinite (offset) ? offset : 0.0f, std::memory_order_relaxed);
    return true;
}

float QuarroPlugin::getModulatedMasterLevel() const noexcept
{
    const float value = masterLevel.load (std::memory_order_relaxed);
    const float offset = masterLevelOffset.load (std::memory_order_relaxed);
    // With a level of 0.8, an offset of 0.5 gives 1.0 and one of -0.3 gives 0.5.
    return offset == 0.0f ? value : juce::jlimit (0.0f, 1.0f, value + offset);
}

// The binding keeps ownership of the parameter it returns. Null means that no binding has this id.
engine::AutomatableParameter* QuarroPlugin::getParameterByID (const juce::String& paramID) const
{
    for (const auto& b : bindings)
        if (b.parameter->getParameterID() == paramID)
            return b.parameter.get();
    return nullptr;
}

bool QuarroPlugin::isChannelActive (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) && voices[(size_t) channel].active;
}

float QuarroPlugin::getChannelVelocity (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? voices[(size_t) channel].velocity : 0.0f;
}

//==============================================================================
void QuarroPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Done before the check for an output buffer, so the settings follow their parameters even in
    // a call that renders nothing.
    for (auto& b : bindings)
    {
        const float current = b.parameter->getCurrentValue();
        float value = current;
        if (b.smoothed)
        {
            // Close enough, the ramp lands on its target exactly instead of stalling an ulp short.
            const auto& range = b.parameter->getValueRange();
            // The glide takes one step per block, not per sample, so its length in time depends on
            // the block size. The landing threshold scales with the range: 0.00001 for a level and
            // 0.00002 for pan.
            const float remaining = current - b.smoothedValue;
            if (std::abs (remaining) <= 1.0e-5f * (range.end - range.start))
                b.smoothedValue = current;
            else
                b.smoothedValue += remaining * smoothingStep;
            value = b.smoothedValue;
        }
        // A non-finite value is not stored, and the atomic keeps the last good one for the
        // renderer.
        if (std::isfinite (value))
            b.setting->store (value, std::memory_order_relaxed);
    }

    if (rc.destBuffer == nullptr)
        return;

    // Hits are handled before any audio is made, so they all start at the first sample of the
    // block and the messages' times are not read. Of two hits on one channel in the same block,
    // the later one sets the velocity.
    if (const auto* midi = rc.bufferForMidiMessages)
    {
        for (int i = 0; i < midi->size(); ++i)
        {
            // Three bytes are read below, so shorter messages must be left out first.
            if (midi->getNumBytes (i) < 3)
                continue;
            const auto* data = midi->getData (i);
            // Accepts note-ons on any MIDI channel. A velocity of 0 means note-off in MIDI and is
            // ignored like a real note-off: a drum runs through its envelope however short the
            // note is.
            if ((data[0] & 0xf0) != 0x90 || data[2] == 0 || data[1] > 0x7f || data[2] > 0x7f)
                continue;
            const int channel = channelForNote (data[1]);
            if (channel >= 0)
                trigger (channel, (float) data[2] / 127.0f);
        }
    }

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, num = rc.bufferNumSamples;
    // Placed after the MIDI loop, so an empty block can still trigger channels.
    if (num <= 0)
        return;
    // renderChannel adds to the output, so whatever the buffer held must be cleared first.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, start, num);
    // Panning needs two channels; with fewer, the output stays silent and the voices do not
    // advance.
    if (buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    for (int c = 0; c < numChannels; ++c)
        if (voices[(size_t) c].active)
            renderChannel (c, left, right, num);
}

// Restarts the channel's single voice. Attack, hold, decay and pitch decay are turned into
// per-sample steps here, so changing them affects the next hit and not the one that is sounding.
// The envelope level and the noise state are left alone.
void QuarroPlugin::trigger (int channel, float velocity) noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannels))
        return;
    const auto& s = channels[(size_t) channel];
    auto& v = voices[(size_t) channel];
    const float sr = (float) sampleRate;

    v.active = true;
    v.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    v.phase = 0.0;
    v.sweep = 1.0f;
    // The sweep falls from 1 to 0 in a straight line: a pitch decay of 0.06 s at 44100 Hz takes
    // 2646 samples.
    v.sweepDecrement = 1.0f / (juce::jmax (s.pitchDecay.load (std::memory_order_relaxed), 0.001f) * sr);
    // The setting may be 0, so the floor of 1 ms prevents a division by zero and gives the
    // shortest climb, about 44 samples at 44100 Hz.
    v.attackIncrement = 1.0f / (juce::jmax (s.attack.load (std::memory_order_relaxed), 0.001f) * sr);
    v.decayDecrement = 1.0f / (juce::jmax (s.decay.load (std::memory_order_relaxed), 0.001f) * sr);
    v.stage = 1; // the level climbs from where it is
    // Counted in samples: a hold of 0.5 s at 44100 Hz is 22050.
    v.holdRemaining = sr * juce::jmax (0.0f, s.hold.load (std::memory_order_relaxed));
    // Both filters start empty, so nothing of the previous hit rings on into this one.
    v.s1 = v.s2 = v.ns1 = v.ns2 = 0.0;
}

void QuarroPlugin::renderChannel (int channel, float* left, float* right, int numSamples) noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannels) || left == nullptr || right == nullptr)
        return;
    auto& v = voices[(size_t) channel];
    if (! v.active)
        return;

    const auto& s = channels[(size_t) channel];
    // The settings are read once here and stay fixed for the block, so a change from another
    // thread cannot alter them halfway through.
    const int waveShape = s.waveShape.load (std::memory_order_relaxed);
    const float tune = s.tune.load (std::memory_order_relaxed);
    const float noiseLevel = s.noiseLevel.load (std::memory_order_relaxed);
    const float noiseColor = s.noiseColor.load (std::memory_order_relaxed);
    const float cutoff = s.filterCutoff.load (std::memory_order_relaxed);
    const float reso = s.filterReso.load (std::memory_order_relaxed);
    const float drive = s.drive.load (std::memory_order_relaxed);
    const float level = s.level.load (std::memory_order_relaxed);
    const float pan = juce::jlimit (-1.0f, 1.0f, s.pan.load (std::memory_order_relaxed));
    const float master = getModulatedMasterLevel();

    // Equal temperament with note 69 at 440 Hz. The kick's note 36 gives about 65.4 Hz at tune 0
    // and twice that at tune 12.
    const double baseFrequency = 440.0 * std::pow (2.0, ((double) tune + quarroBaseNotes[channel] - 69.0) / 12.0);
    // Equal-power panning: pan -1 gives an angle of 0 and only the left side, 0 gives about 0.707
    // on both, and 1 gives only the right side.
    const double theta = ((double) pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const float leftGain = (float) std::cos (theta), rightGain = (float) std::sin (theta);
    const float gain = v.velocity * level * master;

    // The noise colour is a low-pass cutoff, and the damping of 2 keeps that filter without a
    // resonant peak.
    quarroDesignLowPass (noiseColor, sampleRate, 2.0, v.na1, v.na2, v.na3);
    const bool filtered = cutoff < filterBypassHz;
    if (filtered)
    {
        // Resonance 0 gives a damping of 2, 0.5 gives 1, and 1 gives 0. The limit keeps the
        // damping from going negative.
        v.k = 2.0 - 2.0 * (double) juce::jlimit (0.0f, 1.0f, reso);
        quarroDesignLowPass (cutoff, sampleRate, v.k, v.a1, v.a2, v.a3);
    }
    const bool driven = drive > 0.001f;
    // Runs from just above 1 up to 9; a drive of 0.5 gives 5. With drive at 0.001 or less the tanh
    // stage is skipped altogether.
    const float driveGain = 8.0f * drive + 1.0f;
    const double phaseStep = baseFrequency / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const float p = v.sweep;
        v.sweep = juce::jmax (0.0f, p - v.sweepDecrement);

        const double phi = v.phase;
        float osc = 0.0f;
        switch (waveShape)
        {
            case 0: osc = (float) std::sin (juce::MathConstants<double>::twoPi * phi); break;
            // A triangle that starts at 0, peaks at 1 at a quarter of the cycle, crosses 0 at the
            // half and reaches -1 at three quarters.
            case 1: osc = (float) (phi < 0.25 ? 4.0 * phi : (phi < 0.75 ? 2.0 - 4.0 * phi : 4.0 * phi - 4.0)); break;
            case 2: osc = (float) (2.0 * phi - 1.0); break;
            case 3: osc = phi < 0.5 ? 1.0f : -1.0f; break;
            // Any other shape leaves the oscillator silent, so only the noise part is heard.
            default: break;
        }
        // At the start of a hit the sweep is 1 and the pitch is four times the base, two octaves
        // up. It falls to the base as the sweep runs out: for the kick, from about 262 Hz to 65.4
        // Hz.
        v.phase += phaseStep * (1.0 + 3.0 * (double) p);
        // Keeping only the fraction holds the phase in 0..1, the range the wave shapes above are
        // written for.
        if (v.phase >= 1.0)
            v.phase -= std::floor (v.phase);

        v.noiseState = v.noiseState * 1664525u + 1013904223u;
        // Maps the low 16 bits to the range from -1 to just under 1: 0 gives -1 and 32768 gives 0.
        const double white = (double) (v.noiseState % 65536u) / 32768.0 - 1.0;
        const double noise = quarroLowPassTick (white, v.ns1, v.ns2, v.na1, v.na2, v.na3);

        // A crossfade, not a sum: a noise level of 0.25 takes three quarters oscillator and one
        // quarter noise.
        double x = (double) osc * (1.0 - (double) noiseLevel) + noise * (double) noiseLevel;
        if (filtered)
            x = quarroLowPassTick (x, v.s1, v.s2, v.a1, v.a2, v.a3);
        if (driven)
            x = std::tanh (x * (double) driveGain);

        // Stage 1 climbs, stage 2 holds and then decays, and stage 3 is the end. While hold time
        // is left, the first branch runs both the climb and the hold; with none left, the other
        // two run the climb and the decay.
        float env = 0.0f;
        if (v.holdRemaining > 0.0f && (v.stage == 1 || v.stage == 2))
        {
            if (v.stage == 1)
            {
                v.envelope += v.attackIncrement;
                if (v.envelope >= 1.0f)
                {
                    v.envelope = 1.0f;
                    v.stage = 2;
                }
            }
            // A separate test and not an else, so the sample that completes the climb also counts
            // as the first of the hold. Hold time is not used up during the attack.
            if (v.stage == 2)
            {
                v.envelope = 1.0f;
                v.holdRemaining -= 1.0f;
            }
            env = v.envelope;
        }
        else if (v.stage == 1)
        {
            v.envelope += v.attackIncrement;
            if (v.envelope >= 1.0f)
            {
                v.envelope = 1.0f;
                v.stage = 2;
            }
            env = v.envelope;
        }
        else if (v.stage == 2)
        {
            // A straight fall: a decay of 0.4 s at 44100 Hz takes 17640 samples from full level.
            v.envelope -= v.decayDecrement;
            if (v.envelope <= 0.0f)
            {
                v.envelope = 0.0f;
                // No branch matches stage 3, so the envelope value stays 0 until trigger sets
                // stage 1 again.
                v.stage = 3;
            }
            env = v.envelope;
        }

        const float out = (float) x * env * gain;
        left[i] += out * leftGain;
        right[i] += out * rightGain;
    }
}

//==============================================================================
juce::ValueTree QuarroPlugin::createPatchTree() const
{
    // Bound settings are saved from their parameters, because the atomics may still be gliding
    // towards them. The atomic serves only when no parameter has the id.
    auto parameterOr = [this] (const juce::String& id, float fallback)
    {
        const auto* p = getParameterByID (id);
        return p != nullptr ? p->getCurrentExplicitValue() : fallback;
    };

    juce::ValueTree tree ("QuarroPatch");
    tree.setProperty ("masterLevel", parameterOr ("masterLevel", masterLevel.load()), nullptr);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& ch = channels[(size_t) c];
        const juce::String number (c + 1);
        juce::ValueTree child ("Channel");
        child.setProperty ("index", c, nullptr);
        child.setProperty ("name", channelNames[(size_t) c], nullptr);
        child.setProperty ("waveShape", ch.waveShape.load(), nullptr);
        for (const auto& info : quarroSettingTable)
        {
            float value = (ch.*(info.field)).load();
            // Turns a table key into a parameter id: "level" on the first channel becomes
            // "ch1Level".
            if (juce::String key (info.key); key == "level" || key == "pan" || key == "tune")
                value = parameterOr ("ch" + number + key.substring (0, 1).toUpperCase() + key.substring (1), value);
            child.setProperty (info.key, value, nullptr);
        }
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void QuarroPlugin::restorePatchTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    setMasterLevel (readTreeDouble (tree, "masterLevel", quarroDefaultMaster));

    // Surplus children are ignored, and channels that no child names keep what they have.
    const int count = juce::jmin (tree.getNumChildren(), numChannels);
    for (int position = 0; position < count; ++position)
    {
        const auto child = tree.getChild (position);
        const double index = readTreeDouble (child, "index", (double) position);
        // The index is checked before the cast, as converting a NaN or an out-of-range double to
        // int is undefined. A child with index 2.5 or 8 is skipped; without an index its position
        // counts.
        if (! std::isfinite (index) || index < 0.0 || index >= numChannels || index != std::floor (index))
            continue;
        const int c = (int) index;

        if (child.hasProperty ("name"))
            setChannelName (c, readTreeString (child, "name"));
        // Shape is restored separately since it is not in the table. Settings absent from the
        // child go back to their defaults, while an absent name leaves the current one.
        setChannelSetting (c, "waveShape", readTreeDouble (child, "waveShape", 0.0));
        for (const auto& info : quarroSettingTable)
            setChannelSetting (c, info.key, readTreeDouble (child, info.key, info.defaultValue));

        // The bound parameters take the tree's values themselves: the audio thread writes their
        // settings from the parameters on every block, so reading a setting back here could give
        // the old parameter value again (or a value still gliding to it).
        const juce::String number (c + 1);
        const struct { const char* key; const char* suffix; } bound[] = { { "level", "Level" }, { "pan", "Pan" }, { "tune", "Tune" } };
        for (const auto& b : bound)
            if (child.hasProperty (b.key))
                if (auto* p = getParameterByID ("ch" + number + b.suffix))
                    if (const auto* info = findQuarroInfo (b.key))
                        p->setParameter (quarroSanitise (*info, readTreeDouble (child, b.key, info->defaultValue)), juce::sendNotification);
    }

    // A tree without this property leaves the master parameter, and with it the level heard from
    // the next block on, unchanged.
    if (tree.hasProperty ("masterLevel"))
        if (auto* p = getParameterByID ("masterLevel"))
            p->setParameter (quarroSanitiseMaster (readTreeDouble (tree, "masterLevel", quarroDefaultMaster)), juce::sendNotification);

    ORVEL_LOG_INFO ("QuarroPlugin: Patch state restored");
}

} // namespace orvel
