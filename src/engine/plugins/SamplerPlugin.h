#pragma once

#include "engine/plugins/Plugin.h"
#include "engine/RetiredObjects.h"

namespace orvel::engine
{

/** "sampler": a list of sounds kept as "SOUND" children of its state (name, source, excerpt,
    key and note range, gain, pan, open-ended). It has no parameters.

    The sounds' files are decoded on the message thread (coalesced after changes, at once in
    initialise) into an immutable sound set published to the audio thread through an atomic
    pointer; replaced sets are freed on the message thread once they are at least 500 ms
    out of use. A note in a sound's range starts a voice (32 of them) playing the excerpt at
    2^((note - key) / 12) times its own speed, level by velocity, gain and pan from the sound;
    note-off fades a voice out over 10 ms unless the sound is open-ended (it then plays to its
    end). All-notes-off and a new sound set fade every voice. */
class SamplerPlugin : public Plugin,
                      private juce::AsyncUpdater
{
public:
    static constexpr const char* xmlTypeName = "sampler";

    static constexpr int maxVoices = 32;

    explicit SamplerPlugin (const PluginCreationInfo&);
    ~SamplerPlugin() override;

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

    /** Why a sound has no audio (file missing or unreadable), empty when it decoded. */
    juce::String getSoundError (int index) const;
    /** Decodes the sounds now if they changed (message thread). */
    void updateSoundsNow() { handleUpdateNowIfNeeded(); }

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Voices sounding (rendering thread, or after a render for tests). */
    int getNumActiveVoices() const noexcept;

private:
    struct SoundSet;
    struct Voice;

    juce::ValueTree getSound (int index) const;
    juce::File resolveSource (const juce::String&) const;
    void handleAsyncUpdate() override;
    void rebuildSoundSet();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void startNote (int note, float velocity) noexcept;
    void stopNote (int note) noexcept;
    void releaseAll() noexcept;
    void renderVoices (juce::AudioBuffer<float>&, int start, int end) noexcept;

    std::unique_ptr<SoundSet> currentSet;
    std::atomic<SoundSet*> liveSet { nullptr };
    RetiredObjects<SoundSet> retired;
    juce::StringArray soundErrors;

    // Rendering thread only.
    std::unique_ptr<Voice[]> voices;
    const SoundSet* playingSet = nullptr;
    double sampleRate = 44100.0;
    std::atomic<int> activeVoices { 0 };
};

} // namespace orvel::engine
