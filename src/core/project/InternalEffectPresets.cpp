/*
 * Holds the presets and random ranges of the internal effects as data, and applies them to a live
 * engine plug-in. One table per effect id names the engine type it belongs to, the slots a preset
 * fills, the presets and the random draws. Applying a preset and randomizing both check the
 * plug-in against its table and then send each value through the same writer, which goes either to
 * an automatable parameter or to a setter of the concrete plug-in class. Slots and draws name
 * their targets by text, so the ids here must match the engine's.
 */
#include "core/project/InternalEffectPresets.h"

#include "audio/UtilityPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"

#include <cmath>

namespace orvel
{

namespace
{
using T = EffectValueTarget;
using D = EffectDrawKind;

// Fills each table in the same order: effect id, engine type, slots, presets, draws. A preset's
// values are matched to the slots by position, so a slot added in the middle needs a value in
// every preset of that effect. In a draw, the last number is the width of the range, not its upper
// end: a minimum of 0.1 with 0.85 draws from 0.1 up to just under 0.95.
std::vector<InternalEffectTable> buildTables()
{
    std::vector<InternalEffectTable> tables;

    // In "Small Room" the first value, 0.3, goes to "room size" and the last, 0.5, to "width". Wet
    // and dry add up to 1 in the presets but are drawn separately, wet from 0.15 up to 0.6 and dry
    // from 0.3 up to 1.0, so a random result need not keep that sum.
    tables.push_back ({ "reverb",
                        engine::ReverbPlugin::xmlTypeName,
                        { { "room size", T::parameter }, { "damping", T::parameter }, { "wet level", T::parameter },
                          { "dry level", T::parameter }, { "width", T::parameter } },
                        {
                            { "Small Room", { 0.3, 0.5, 0.2, 0.8, 0.5 } },
                            { "Large Hall", { 0.8, 0.3, 0.4, 0.6, 0.9 } },
                            { "Cathedral", { 0.95, 0.2, 0.5, 0.5, 1.0 } },
                            { "Plate", { 0.5, 0.7, 0.35, 0.65, 0.8 } },
                            { "Dark Chamber", { 0.6, 0.85, 0.3, 0.7, 0.6 } },
                            { "Bright Air", { 0.7, 0.1, 0.25, 0.75, 1.0 } },
                            { "Tight Ambience", { 0.15, 0.6, 0.15, 0.85, 0.4 } },
                            { "Wash", { 0.85, 0.4, 0.65, 0.35, 0.95 } },
                        },
                        { { "room size", T::parameter, D::uniform, 0.1, 0.85 },
                          { "damping", T::parameter, D::uniform, 0.1, 0.7 },
                          { "wet level", T::parameter, D::uniform, 0.15, 0.45 },
                          { "dry level", T::parameter, D::uniform, 0.3, 0.7 },
                          { "width", T::parameter, D::uniform, 0.3, 0.7 } } });

    // Feedback and mix are automatable parameters, but the length is a setting and goes through
    // setLengthMs. Its draw has no range, since lengthChoice picks from delayLengthChoicesMs.
    // Random feedback lies from -25 up to -3.
    tables.push_back ({ "delay",
                        engine::DelayPlugin::xmlTypeName,
                        { { "feedback", T::parameter }, { "mix proportion", T::parameter }, { "length", T::setting } },
                        {
                            { "Slapback", { -20, 0.3, 80 } },
                            { "Quarter Note", { -6, 0.25, 500 } },
                            { "Dotted Eighth", { -8, 0.3, 375 } },
                            { "Tape Echo", { -4, 0.35, 333 } },
                            { "Long Ambient", { -3, 0.2, 750 } },
                            { "Ping Pong", { -6, 0.3, 250 } },
                            { "Dub", { -2, 0.4, 500 } },
                            { "Short Rhythmic", { -10, 0.25, 167 } },
                        },
                        { { "feedback", T::parameter, D::uniform, -25.0, 22.0 },
                          { "mix proportion", T::parameter, D::uniform, 0.1, 0.4 },
                          { "length", T::setting, D::lengthChoice } } });

    // Twelve values in four groups of three: frequency, gain and Q. "Bass Boost" thus sets 100, 6
    // and 0.7 in the first group and leaves the other three at gain 0. Drawn gains run from -8 up
    // to 8, or are exactly 0. Neighbouring frequency ranges overlap, for example 200 to 2000 and
    // 1000 to 8000 for the two mid bands, so a draw may put them in either order.
    tables.push_back ({ "eq",
                        engine::EqualiserPlugin::xmlTypeName,
                        { { "Low-pass freq", T::parameter }, { "Low-pass gain", T::parameter }, { "Low-pass Q", T::parameter },
                          { "Mid freq 1", T::parameter }, { "Mid gain 1", T::parameter }, { "Mid Q 1", T::parameter },
                          { "Mid freq 2", T::parameter }, { "Mid gain 2", T::parameter }, { "Mid Q 2", T::parameter },
                          { "High-pass freq", T::parameter }, { "High-pass gain", T::parameter }, { "High-pass Q", T::parameter } },
                        {
                            { "Bass Boost", { 100, 6, 0.7, 500, 0, 1.0, 2000, 0, 1.0, 8000, 0, 1.0 } },
                            { "Treble Boost", { 100, 0, 1.0, 500, 0, 1.0, 2000, 0, 1.0, 8000, 5, 0.7 } },
                            { "Mid Scoop", { 200, 2, 1.0, 500, -4, 0.8, 2000, -3, 0.8, 8000, 2, 1.0 } },
                            { "Presence", { 100, 0, 1.0, 500, 0, 1.0, 3000, 4, 1.0, 10000, 3, 0.8 } },
                            { "Warmth", { 150, 3, 0.7, 400, 2, 1.0, 2000, 0, 1.0, 8000, -3, 0.8 } },
                            { "Telephone", { 300, -12, 1.0, 800, 2, 1.0, 3000, 2, 1.0, 4000, -12, 1.0 } },
                            { "Air", { 100, 0, 1.0, 500, 0, 1.0, 6000, 2, 0.7, 12000, 5, 0.5 } },
                            { "Flat", { 100, 0, 1.0, 500, 0, 1.0, 2000, 0, 1.0, 8000, 0, 1.0 } },
                        },
                        { { "Low-pass freq", T::parameter, D::uniform, 40.0, 260.0 },
                          { "Low-pass gain", T::parameter, D::gainOrZero, -8.0, 16.0 },
                          { "Low-pass Q", T::parameter, D::uniform, 0.3, 2.7 },
                          { "Mid freq 1", T::parameter, D::uniform, 200.0, 1800.0 },
                          { "Mid gain 1", T::parameter, D::gainOrZero, -8.0, 16.0 },
                          { "Mid Q 1", T::parameter, D::uniform, 0.3, 2.7 },
                          { "Mid freq 2", T::parameter, D::uniform, 1000.0, 7000.0 },
                          { "Mid gain 2", T::parameter, D::gainOrZero, -8.0, 16.0 },
                          { "Mid Q 2", T::parameter, D::uniform, 0.3, 2.7 },
                          { "High-pass freq", T::parameter, D::uniform, 4000.0, 12000.0 },
                          { "High-pass gain", T::parameter, D::gainOrZero, -8.0, 16.0 },
                          { "High-pass Q", T::parameter, D::uniform, 0.3, 2.7 } } });

    // The parameter takes the inverse of the ratio, so presets list the plain ratio and mark the
    // slot as inverse: "Bus Comp" with 4 writes 0.25. The random draw already returns the inverse,
    // between 1/12 and 1/1.5, and therefore uses the plain target; marking it as inverse too would
    // turn it back. There is no draw for "output gain", so randomizing keeps its current value.
    tables.push_back ({ "compressor",
                        engine::CompressorPlugin::xmlTypeName,
                        { { "threshold", T::parameter }, { "ratio", T::inverseParameter }, { "attack", T::parameter },
                          { "release", T::parameter }, { "output gain", T::parameter } },
                        {
                            { "Gentle Glue", { 0.5, 2, 30, 200, 0 } },
                            { "Bus Comp", { 0.3, 4, 10, 100, 3 } },
                            { "Drum Squash", { 0.2, 8, 1, 50, 4 } },
                            { "Vocal", { 0.35, 3, 15, 150, 2 } },
                            { "Limiter", { 0.1, 20, 0.3, 50, 6 } },
                            { "Slow Squeeze", { 0.4, 3, 80, 500, 1 } },
                            { "Parallel Punch", { 0.15, 6, 5, 80, 5 } },
                            { "De-Peak", { 0.25, 10, 0.5, 30, 3 } },
                        },
                        { { "threshold", T::parameter, D::uniform, 0.1, 0.5 },
                          { "ratio", T::parameter, D::inverseUniform, 1.5, 10.5 },
                          { "attack", T::parameter, D::uniform, 0.5, 99.5 },
                          { "release", T::parameter, D::uniform, 20.0, 480.0 } } });

    // All four are settings, so each name here must also be known to writeInternalEffectSetting.
    tables.push_back ({ "chorus",
                        engine::ChorusPlugin::xmlTypeName,
                        { { "depthMs", T::setting }, { "width", T::setting }, { "speedHz", T::setting }, { "mixProportion", T::setting } },
                        {
                            { "Subtle", { 2, 0.3, 0.5, 0.2 } },
                            { "Classic", { 5, 0.5, 1.0, 0.35 } },
                            { "Deep", { 10, 0.8, 0.3, 0.4 } },
                            { "Vibrato", { 3, 0.2, 5.0, 0.5 } },
                            { "Wide Stereo", { 7, 1.0, 0.8, 0.3 } },
                            { "Vintage", { 4, 0.6, 1.5, 0.35 } },
                            { "Shimmer", { 6, 0.7, 2.0, 0.25 } },
                            { "Detune", { 8, 0.4, 0.15, 0.45 } },
                        },
                        { { "depthMs", T::setting, D::uniform, 1.0, 14.0 },
                          { "width", T::setting, D::uniform, 0.2, 0.8 },
                          { "speedHz", T::setting, D::uniform, 0.1, 4.9 },
                          { "mixProportion", T::setting, D::uniform, 0.15, 0.45 } } });

    // Feedback is drawn from 0.1 up to 0.85, so randomizing does not go past the strongest preset,
    // "Resonant".
    tables.push_back ({ "phaser",
                        engine::PhaserPlugin::xmlTypeName,
                        { { "depth", T::setting }, { "rate", T::setting }, { "feedback", T::setting } },
                        {
                            { "Gentle Sweep", { 0.3, 0.3, 0.2 } },
                            { "Deep Phase", { 0.8, 0.5, 0.5 } },
                            { "Fast Jet", { 0.6, 4.0, 0.6 } },
                            { "Slow Swirl", { 0.5, 0.15, 0.4 } },
                            { "Resonant", { 0.7, 0.8, 0.85 } },
                            { "Subtle", { 0.2, 0.5, 0.15 } },
                            { "Sci-Fi", { 0.9, 2.0, 0.75 } },
                            { "Barber Pole", { 0.6, 0.1, 0.6 } },
                        },
                        { { "depth", T::setting, D::uniform, 0.2, 0.7 },
                          { "rate", T::setting, D::uniform, 0.1, 4.9 },
                          { "feedback", T::setting, D::uniform, 0.1, 0.75 } } });

    // The values mix numbers and text, and each reaches writeValue as a juce::var. Frequency and
    // mode are drawn independently, so "highpass" can meet a frequency of up to just under 15000.
    tables.push_back ({ "filter",
                        engine::LowPassPlugin::xmlTypeName,
                        { { "frequency", T::parameter }, { "mode", T::setting } },
                        {
                            { "Dark", { 2000, "lowpass" } },
                            { "Muffled", { 800, "lowpass" } },
                            { "Open", { 12000, "lowpass" } },
                            { "Radio", { 5000, "lowpass" } },
                            { "Sub Remove", { 80, "highpass" } },
                            { "Thin", { 500, "highpass" } },
                            { "Bright Pass", { 2000, "highpass" } },
                            { "Rumble Cut", { 150, "highpass" } },
                            { "Vocal Focus", { 1200, "bandpass" } },
                            { "Mid Scoop", { 3000, "bandpass" } },
                        },
                        { { "frequency", T::parameter, D::uniform, 200.0, 14800.0 },
                          { "mode", T::setting, D::modeChoice } } });

    // Balance and the right polarity switch are 0 in every Utility preset.
    tables.push_back ({ "utility",
                        UtilityPlugin::xmlTypeName,
                        { { "utilGain", T::parameter }, { "utilBalance", T::parameter }, { "utilWidth", T::parameter },
                          { "utilMono", T::parameter }, { "utilInvertL", T::parameter }, { "utilInvertR", T::parameter },
                          { "utilSwap", T::parameter } },
                        {
                            { "Unity", { 0, 0, 1.0, 0, 0, 0, 0 } },
                            { "Mono Fold", { 0, 0, 1.0, 1, 0, 0, 0 } },
                            { "Extra Wide", { 0, 0, 1.6, 0, 0, 0, 0 } },
                            { "Narrow", { 0, 0, 0.5, 0, 0, 0, 0 } },
                            { "-6 dB Trim", { -6, 0, 1.0, 0, 0, 0, 0 } },
                            { "+6 dB Boost", { 6, 0, 1.0, 0, 0, 0, 0 } },
                            { "Swap L/R", { 0, 0, 1.0, 0, 0, 0, 1 } },
                            { "Phase Flip L", { 0, 0, 1.0, 0, 1, 0, 0 } },
                        },
                        { { "utilWidth", T::parameter, D::uniform, 0.6, 1.0 },
                          { "utilBalance", T::parameter, D::uniform, -0.3, 0.6 } } });

    return tables;
}

// Built once, on the first call, and not changed afterwards, so the pointers
// findInternalEffectTable returns into it stay valid until the static is destroyed at program
// exit.
const std::vector<InternalEffectTable>& tables()
{
    static const std::vector<InternalEffectTable> all = buildTables();
    return all;
}

/** Writes one value to its parameter or setting; a parameter the plug-in lacks is skipped. */
void writeValue (engine::Plugin& plugin, const char* id, EffectValueTarget target, const juce::var& value)
{
    if (target == EffectValueTarget::setting)
    {
        writeInternalEffectSetting (plugin, id, value);
        return;
    }
    auto parameter = plugin.getAutomatableParameterByID (id);
    if (parameter == nullptr)
        return;
    auto v = (double) value;
    // A ratio of 8 becomes 0.125; zero and below become 0 instead of a division by zero.
    if (target == EffectValueTarget::inverseParameter)
        v = v > 0.0 ? 1.0 / v : 0.0;
    parameter->setParameter ((float) v, juce::sendNotification);
}

// The order of the calls to random matters: the same seed and table give the same values, and
// inserting a draw shifts the ones after it. The result is a var because modeChoice returns text.
juce::var draw (const EffectRandomDraw& d, juce::Random& random)
{
    switch (d.kind)
    {
        case EffectDrawKind::uniform:
            return d.minimum + d.span * random.nextDouble();
        case EffectDrawKind::inverseUniform:
            // The minimum must be above 0 to keep the divisor away from zero. The plain ratio is
            // spread evenly, not its inverse: 1.5 + 10.5 * 0.5 = 6.75 gives about 0.148.
            return 1.0 / (d.minimum + d.span * random.nextDouble());
        case EffectDrawKind::lengthChoice:
            return delayLengthChoicesMs[(size_t) random.nextInt ((int) delayLengthChoicesMs.size())];
        case EffectDrawKind::gainOrZero:
            // The first number decides whether the gain is 0; only otherwise is a second one used
            // for its size.
            if (random.nextDouble() < zeroGainChance)
                return 0.0;
            return d.minimum + d.span * random.nextDouble();
        case EffectDrawKind::modeChoice:
        {
            // One number decides among all three: lowpass gets half of the draws, highpass three
            // in ten and bandpass two in ten.
            const auto r = random.nextDouble();
            return r < 0.5 ? "lowpass" : (r < 0.8 ? "highpass" : "bandpass");
        }
    }
    return {};
}

float finiteOr (const juce::var& value, float fallback)
{
    // Checked after the narrowing to float, since that is the value handed on, and a finite double
    // can be too large for it.
    const auto v = (float) (double) value;
    return std::isfinite (v) ? v : fallback;
}
} // namespace

//==============================================================================
const InternalEffectTable* findInternalEffectTable (const juce::String& effectId)
{
    for (const auto& table : tables())
        if (table.effectId == effectId)
            return &table;
    return nullptr;
}

juce::StringArray getInternalEffectPresetNames (const juce::String& effectId)
{
    // Names come in table order, so a position in this list is the index applyInternalEffectPreset
    // takes; an unknown id gives an empty list.
    juce::StringArray names;
    if (const auto* table = findInternalEffectTable (effectId))
        for (const auto& preset : table->presets)
            names.add (preset.name);
    return names;
}

bool isInternalEffectPlugin (engine::Plugin* plugin, const juce::String& effectId)
{
    // Comparing the engine type keeps values from reaching the wrong effect where ids are shared:
    // the reverb and the chorus both have a "width", one a parameter, the other a setting.
    const auto* table = findInternalEffectTable (effectId);
    return plugin != nullptr && table != nullptr && plugin->getPluginType() == table->engineType;
}

// The plug-in class is found by cast, so no effect id is needed. A name the class does not have,
// or a plug-in of another class, gives a void var, which callers can tell from a real 0.
juce::var readInternalEffectSetting (const engine::Plugin& plugin, const juce::String& name)
{
    if (const auto* delay = dynamic_cast<const engine::DelayPlugin*> (&plugin))
    {
        if (name == "length") return delay->getLengthMs();
    }
    else if (const auto* chorus = dynamic_cast<const engine::ChorusPlugin*> (&plugin))
    {
        if (name == "depthMs") return chorus->getDepthMs();
        if (name == "width") return chorus->getWidth();
        if (name == "speedHz") return chorus->getSpeedHz();
        if (name == "mixProportion") return chorus->getMixProportion();
    }
    else if (const auto* phaser = dynamic_cast<const engine::PhaserPlugin*> (&plugin))
    {
        if (name == "depth") return phaser->getDepth();
        if (name == "rate") return phaser->getRate();
        if (name == "feedback") return phaser->getFeedback();
    }
    else if (dynamic_cast<const engine::LowPassPlugin*> (&plugin) != nullptr)
    {
        if (name == "mode") return plugin.state.getProperty ("mode").toString();
    }
    return {};
}

// False means that the name is not one of this plug-in's settings or that the value was refused.
// Chorus and phaser replace a value that is not finite with the current one and still return true,
// the delay refuses it, and the filter leaves the verdict on the text to setMode.
bool writeInternalEffectSetting (engine::Plugin& plugin, const juce::String& name, const juce::var& value)
{
    if (auto* delay = dynamic_cast<engine::DelayPlugin*> (&plugin))
    {
        if (name != "length")
            return false;
        // Infinity and NaN are turned away first, and the limit is applied before the cast to int,
        // which is undefined for a value out of range; 1e12 thus ends at the maximum length.
        const auto ms = (double) value;
        if (! std::isfinite (ms))
            return false;
        // Whole milliseconds: the fraction is cut off.
        delay->setLengthMs ((int) juce::jlimit ((double) engine::DelayPlugin::minLengthMs,
                                                (double) engine::DelayPlugin::maxLengthMs, ms));
        return true;
    }
    if (auto* chorus = dynamic_cast<engine::ChorusPlugin*> (&plugin))
    {
        if (name == "depthMs") chorus->setDepthMs (finiteOr (value, chorus->getDepthMs()));
        else if (name == "width") chorus->setWidth (finiteOr (value, chorus->getWidth()));
        else if (name == "speedHz") chorus->setSpeedHz (finiteOr (value, chorus->getSpeedHz()));
        else if (name == "mixProportion") chorus->setMixProportion (finiteOr (value, chorus->getMixProportion()));
        else return false;
        return true;
    }
    if (auto* phaser = dynamic_cast<engine::PhaserPlugin*> (&plugin))
    {
        if (name == "depth") phaser->setDepth (finiteOr (value, phaser->getDepth()));
        else if (name == "rate") phaser->setRate (finiteOr (value, phaser->getRate()));
        else if (name == "feedback") phaser->setFeedback (finiteOr (value, phaser->getFeedback()));
        else return false;
        return true;
    }
    if (auto* filter = dynamic_cast<engine::LowPassPlugin*> (&plugin))
        return name == "mode" && filter->setMode (value.toString());
    return false;
}

bool applyInternalEffectPreset (engine::Plugin* plugin, const juce::String& effectId, int index)
{
    const auto* table = findInternalEffectTable (effectId);
    // All checks come before the first write, so a refused call leaves the plug-in unchanged. True
    // means the preset's values were sent; a parameter the plug-in lacks does not change that.
    if (table == nullptr || ! isInternalEffectPlugin (plugin, effectId) || index < 0 || index >= (int) table->presets.size())
        return false;
    const auto& preset = table->presets[(size_t) index];
    // The loop ends with the shorter of the two lists, so a preset with fewer values leaves the
    // last slots as they are.
    for (size_t i = 0; i < table->presetSlots.size() && i < preset.values.size(); ++i)
        writeValue (*plugin, table->presetSlots[i].id, table->presetSlots[i].target, preset.values[i]);
    return true;
}

bool randomizeInternalEffect (engine::Plugin* plugin, const juce::String& effectId, juce::Random& random)
{
    const auto* table = findInternalEffectTable (effectId);
    if (table == nullptr || ! isInternalEffectPlugin (plugin, effectId))
        return false;
    // What has no draw keeps its value: for the utility only width and balance are drawn, so its
    // gain, mono, polarity and swap stay as they were.
    for (const auto& d : table->randomDraws)
        writeValue (*plugin, d.id, d.target, draw (d, random));
    return true;
}

} // namespace orvel
