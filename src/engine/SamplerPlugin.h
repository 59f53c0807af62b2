#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "sampler": a list of sounds kept as "SOUND" children of its state (name, source, excerpt,
    key and note range, gain, pan, open-ended). It has no parameters. Decoding and playing the
    sounds arrive with the sampler's DSP. */
class SamplerPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "sampler";

    explicit SamplerPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Sampler"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    int getNumSounds() const;
    /** Adds a sound playing the file's excerpt (length 0 = to its end), keyed at note 72 over
        the whole keyboard. Returns an error text, empty on success. */
    juce::String addSound (const juce::String& sourcePath, const juce::String& name,
                           double startTime, double length, float gainDb);
    void removeSound (int index);

    juce::String getSoundName (int index) const;
    void setSoundName (int index, const juce::String&);
    juce::String getSoundSource (int index) const;
    /** Replaces the source; notes, gains and excerpt stay. */
    void setSoundSource (int index, const juce::String& sourcePath);
    int getKeyNote (int index) const;
    int getMinKey (int index) const;
    int getMaxKey (int index) const;
    /** Notes are clamped to 0..127 and min/max put in order. */
    void setSoundParams (int index, int keyNote, int minNote, int maxNote);
    float getSoundGainDb (int index) const;
    float getSoundPan (int index) const;
    /** Gain -48..48 dB, pan -1..1. */
    void setSoundGains (int index, float gainDb, float pan);
    bool isSoundOpenEnded (int index) const;
    void setSoundOpenEnded (int index, bool);

    /** The default restore also takes the source's sounds. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

private:
    juce::ValueTree getSound (int index) const;
};

} // namespace orvel::engine
