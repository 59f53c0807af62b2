/*
 * Declares the synth's controls in two groups. Continuous values such as tuning, levels and
 * envelopes become automatable parameters bound to state properties. Choices such as wave shapes,
 * filter type, voice mode and voice count are plain settings, read from the state on each call
 * with a default when absent. Oscillators are counted from 0 in the code but from 1 in property
 * names and parameter IDs.
 */
#include "engine/FourOscPlugin.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier filterTypeID ("filterType"), voiceModeID ("voiceMode"), voicesID ("voices");

juce::Identifier waveShapeID (int osc)
{
    // Index 0 gives "osc1WaveShape". The constructor, getter and setter all build the name here,
    // so they agree on it.
    return "osc" + juce::String (osc + 1) + "WaveShape";
}
} // namespace

FourOscPlugin::FourOscPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // Uses one text as both the parameter's ID and the state property it is bound to, so changing
    // an ID also changes where its value is stored.
    auto add = [this] (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                       float def, const juce::String& label) {
        return addBoundParameter (id, name, range, def, juce::Identifier (id), label);
    };

    // Each kind of control has its own loop, so all the tunes are added before the first fine
    // tune; merging the loops would change the order of the parameters. The third range value is a
    // step of 1, which keeps tune on whole semitones, while fine tune has no step.
    for (int i = 0; i < numOscillators; ++i)
        oscTune[i] = add ("osc" + juce::String (i + 1) + "Tune", "Osc " + juce::String (i + 1) + " Tune",
                          { -36.0f, 36.0f, 1.0f }, 0.0f, "st");
    for (int i = 0; i < numOscillators; ++i)
        oscFineTune[i] = add ("osc" + juce::String (i + 1) + "FineTune", "Osc " + juce::String (i + 1) + " Fine Tune",
                              { -100.0f, 100.0f }, 0.0f, "ct");
    for (int i = 0; i < numOscillators; ++i)
        oscLevel[i] = add ("osc" + juce::String (i + 1) + "Level", "Osc " + juce::String (i + 1) + " Level",
                           { -100.0f, 0.0f }, 0.0f, "dB");
    for (int i = 0; i < numOscillators; ++i)
        oscPulseWidth[i] = add ("osc" + juce::String (i + 1) + "PulseWidth", "Osc " + juce::String (i + 1) + " Pulse Width",
                                { 0.01f, 0.99f }, 0.5f, {});

    filterFreq = add ("filterFreq", "Filter Freq", { 0.0f, 135.076232f }, 69.0f, "note");
    filterResonance = add ("filterResonance", "Filter Resonance", { 0.0f, 100.0f }, 0.0f, "%");
    filterAmount = add ("filterAmount", "Filter Amount", { -1.0f, 1.0f }, 0.0f, {});

    ampAttack = add ("ampAttack", "Amp Attack", { 0.001f, 5.0f }, 0.01f, "s");
    ampDecay = add ("ampDecay", "Amp Decay", { 0.001f, 5.0f }, 0.1f, "s");
    ampRelease = add ("ampRelease", "Amp Release", { 0.001f, 5.0f }, 0.3f, "s");
    ampSustain = add ("ampSustain", "Amp Sustain", { 0.0f, 100.0f }, 80.0f, "%");

    filterAttack = add ("filterAttack", "Filter Attack", { 0.001f, 5.0f }, 0.01f, "s");
    filterDecay = add ("filterDecay", "Filter Decay", { 0.001f, 5.0f }, 0.3f, "s");
    filterRelease = add ("filterRelease", "Filter Release", { 0.001f, 5.0f }, 0.3f, "s");
    filterSustain = add ("filterSustain", "Filter Sustain", { 0.0f, 100.0f }, 50.0f, "%");

    masterLevel = add ("masterLevel", "Master Level", { -100.0f, 0.0f }, -6.0f, "dB");

    for (int i = 0; i < numOscillators; ++i)
        registerSetting (waveShapeID (i));
    registerSetting (filterTypeID);
    registerSetting (voiceModeID);
    registerSetting (voicesID);
}

int FourOscPlugin::getWaveShape (int osc) const
{
    // An index out of range reads as off, and setWaveShape ignores it, so -1 can never write a
    // stray "osc0WaveShape".
    if (! juce::isPositiveAndBelow (osc, numOscillators))
        return waveOff;
    // With nothing stored, only the first oscillator has a wave, a saw; the others are off.
    return state.getProperty (waveShapeID (osc), osc == 0 ? waveSaw : waveOff);
}

void FourOscPlugin::setWaveShape (int osc, int shape)
{
    if (juce::isPositiveAndBelow (osc, numOscillators))
        writeSetting (waveShapeID (osc), shape);
}

// A state without these properties reads as filter off, poly mode and 8 voices. The setters store
// the number as passed.
int FourOscPlugin::getFilterType() const { return state.getProperty (filterTypeID, filterOff); }
void FourOscPlugin::setFilterType (int type) { writeSetting (filterTypeID, type); }
int FourOscPlugin::getVoiceMode() const { return state.getProperty (voiceModeID, voicePoly); }
void FourOscPlugin::setVoiceMode (int mode) { writeSetting (voiceModeID, mode); }
int FourOscPlugin::getNumVoices() const { return state.getProperty (voicesID, 8); }
void FourOscPlugin::setNumVoices (int voices) { writeSetting (voicesID, voices); }

juce::String FourOscPlugin::parameterIDForPatchKey (const juce::String& key)
{
    // Only this patch key differs from its parameter ID. Any other key, such as "filterFreq",
    // comes back unchanged, without a check that such a parameter exists.
    return key == "filterReso" ? juce::String ("filterResonance") : key;
}

} // namespace orvel::engine
