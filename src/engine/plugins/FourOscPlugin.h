#pragma once

#include "engine/plugins/Plugin.h"

#include <atomic>
#include <memory>

namespace orvel::engine
{

/** "4osc": the four-oscillator synthesizer. Every parameter is bound to the property of the
    same name; the wave shapes, filter type, voice mode and voice count are int settings whose
    stored values are read back unchanged, even when outside their lists (they then play as
    Off). DSP: band-limited oscillators (polyBLEP), a TPT state-variable filter and two ADSRs
    per voice, velocity to level, pitch bend of +-2 semitones; MIDI is placed sample-accurately
    and all-notes-off releases every voice. */
class FourOscPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "4osc";
    static constexpr int numOscillators = 4;

    enum WaveShape { waveOff = 0, waveSine, waveSquare, waveSaw, waveTriangle, waveNoise };
    enum FilterType { filterOff = 0, filterLowPass, filterHighPass, filterBandPass, filterNotch };
    enum VoiceMode { voiceMono = 0, voiceLegato, voicePoly };

    explicit FourOscPlugin (const PluginCreationInfo&);
    ~FourOscPlugin() override;

    static constexpr int maxVoices = 16;

    juce::String getName() const override { return "4OSC"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    /** osc is 0..3. */
    int getWaveShape (int osc) const;
    void setWaveShape (int osc, int shape);
    int getFilterType() const;
    void setFilterType (int);
    int getVoiceMode() const;
    void setVoiceMode (int);
    int getNumVoices() const;
    void setNumVoices (int);

    void initialise (const PluginInitialisationInfo&) override;
    void initialiseWithoutStopping (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Number of voices sounding (rendering thread, or after a render for tests). */
    int getNumActiveVoices() const noexcept;

    /** Maps a key of a saved patch to its parameter id ("filterReso" is "filterResonance"). */
    static juce::String parameterIDForPatchKey (const juce::String& key);

    AutomatableParameter::Ptr oscTune[numOscillators], oscFineTune[numOscillators], oscLevel[numOscillators],
        oscPulseWidth[numOscillators];
    AutomatableParameter::Ptr filterFreq, filterResonance, filterAmount;
    AutomatableParameter::Ptr ampAttack, ampDecay, ampRelease, ampSustain;
    AutomatableParameter::Ptr filterAttack, filterDecay, filterRelease, filterSustain;
    AutomatableParameter::Ptr masterLevel;

private:
    struct Synth;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void readSettings();

    std::unique_ptr<Synth> synth;
    std::atomic<int> waveShapeLive[numOscillators];
    std::atomic<int> filterTypeLive { filterOff }, voiceModeLive { voicePoly }, voicesLive { 8 };
};

} // namespace orvel::engine
