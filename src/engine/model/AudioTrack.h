#pragma once

#include "engine/model/ClipList.h"
#include "engine/model/EditItemID.h"
#include "engine/playback/LiveMidiQueue.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace orvel::engine
{

class Edit;

/** A track: a name, a mute, an ordered plug-in chain and an output. Bound to its "TRACK"
    tree in the edit's state. Reference counted; message thread only except the live mute. */
class AudioTrack : public juce::ReferenceCountedObject,
                   private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree& state);
    ~AudioTrack() override;

    juce::ValueTree state;

    Edit& getEdit() const noexcept { return edit; }
    EditItemID getItemID() const noexcept { return itemID; }
    /** False once the track has been deleted from its edit. */
    bool isPartOfEdit() const noexcept { return attachedToEdit; }

    juce::String getName() const { return name.get(); }
    void setName (const juce::String&);

    void setMute (bool);
    bool isMuted (bool includeDestinations) const;
    bool isMutedLive() const noexcept { return muteLive.load (std::memory_order_relaxed); }

    /** Queues a short message (up to 16 bytes) for the start of the next block. Callable from
        the clock and message threads at once; the caller keeps the track alive. False when
        the queue is full (the message is dropped and counted). */
    bool injectLiveMidiMessage (const juce::MidiMessage&, std::uint32_t sourceID = 0);
    LiveMidiQueue& getLiveMidiQueue() noexcept { return liveMidi; }

    /** True while the edit's live playback plan renders this track (message thread). */
    bool isProcessing() const;

    PluginList& getPluginList() noexcept { return pluginList; }
    const PluginList& getPluginList() const noexcept { return pluginList; }
    TrackOutput& getOutput() noexcept { return output; }
    const TrackOutput& getOutput() const noexcept { return output; }

    /** Wave clips: see ClipList. */
    ClipList& getClipList() noexcept { return clipList; }
    const ClipList& getClipList() const noexcept { return clipList; }
    WaveAudioClip* insertWaveClip (const juce::String& clipName, const juce::File& file, ClipPosition position, bool keepOthers)
    {
        return clipList.insertWaveClip (clipName, file, position, keepOthers);
    }

private:
    friend class Edit;
    void detachFromEdit();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    Edit& edit;
    EditItemID itemID;
    juce::CachedValue<juce::String> name;
    juce::CachedValue<bool> mute;
    std::atomic<bool> muteLive { false };
    bool attachedToEdit = true;
    LiveMidiQueue liveMidi;
    PluginList pluginList;
    TrackOutput output;
    ClipList clipList;

    JUCE_DECLARE_NON_COPYABLE (AudioTrack)
};

} // namespace orvel::engine
