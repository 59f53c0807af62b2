#pragma once

#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/midi/MpeChannelAllocator.h"
#include "composition/nodes/NoteEvent.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/Plugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/SongQueueAttachment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orvel
{

namespace song
{
class SongMidiInputQueue;
}

/** Node type 4: one engine track carrying one plug-in, which is a hosted plug-in (empty internal
    type), a built-in instrument ("ambrel", "pettor", "tidwel", "lorvas", "quarro") or a built-in
    effect. The project's audio wiring creates the track and plug-in and hands them over; the
    node keeps the plug-in's identity and the user's settings, answers port questions, turns
    notes into MIDI for the track and saves its part of the node tree.

    Setters run on the message thread. Note delivery, injection, reset and queue attachment run
    with the graph lock held; tick on the clock thread under the graph lock. */
class PluginNode : public CompositionNode
{
public:
    static constexpr int nodeTypeNumber = 4;
    static constexpr float minGainDb = -60.0f, maxGainDb = 6.0f;
    static constexpr int defaultPitchBendRange = 48;
    static constexpr int minPitchBendRange = 1, maxPitchBendRange = 96;
    static constexpr double defaultLoopLength = 4.0;
    static constexpr int defaultChannel = 1;
    /** Largest sample a node takes into its saved state (bytes). The bytes travel as base-64
        text (4/3 of their size) and undo keeps up to 100 project snapshots, so a slot whose
        sample is replaced on every edit holds at most about 1.1 GB of history at this cap. */
    static constexpr int maxCustomSampleBytes = 8 * 1024 * 1024;
    /** Largest custom sample a saved tree may carry (decoded bytes): trees written under the
        earlier, larger cap still open. */
    static constexpr int maxSavedCustomSampleBytes = 64 * 1024 * 1024;

    enum class MidiEffectHosting : std::int32_t { NotConnected = 0, OnInstrumentTrack = 1, ThroughGraph = 2 };

    struct CustomSample
    {
        int slot = 0;
        juce::String name;
        juce::String data; // the file's bytes as "count.base64"
    };

    PluginNode();
    ~PluginNode() override;

    //==============================================================================
    // Plug-in and track (message thread)
    void setPlugin (const engine::Plugin::Ptr& newPlugin);
    engine::Plugin* getPlugin() const noexcept { return plugin.get(); }
    void updateMidiCapabilities();
    bool producesMidi() const noexcept { return producesMidiFlag; }
    bool acceptsMidiInput() const noexcept { return acceptsMidiFlag; }
    juce::String getPluginName() const;
    juce::String getPluginFormatLabel() const;
    bool isEffect() const;
    int getExtraOutputPairCount() const;
    /** An audio effect (effect flag, not a MIDI effect) with a plug-in, no extra output pairs and
        a plug-in that can be keyed: input 1 is then "Sidechain in". */
    bool hasSidechainInput() const;
    /** The same kind of effect whose plug-in takes MIDI: it has a "MIDI in" port (2 with a
        sidechain input, else 1). */
    bool hasMidiInput() const;
    /** Whether any extra output pair is routed to a device pair of its own. */
    bool hasRoutedExtraPairs() const noexcept { return ! pairOutputs.empty(); }

    void setTrack (engine::AudioTrack* newTrack);
    engine::AudioTrack* getTrack() const noexcept { return track.get(); }

    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const noexcept { return bypassed; }
    void setGainDb (float db);
    float getGainDb() const noexcept { return nodeGainDb; }
    void setPan (float pan);
    float getPan() const noexcept { return nodePan; }
    /** Keeps a file's bytes for a sampler slot in the node's saved state, replacing the slot's
        earlier one. Only a regular file of at most maxCustomSampleBytes is read: anything else
        (missing, a folder, a pipe, too large, unreadable) is refused before it is read and
        leaves the node as it was. Returns whether the sample was stored. */
    bool setCustomSample (int slot, const juce::File& file);
    /** The same from a stream that knows its length: an unknown length or one above the cap is
        refused before anything is read, as is a stream that ends early or runs on. */
    bool setCustomSample (int slot, const juce::String& fileName, juce::InputStream& source);
    const std::vector<CustomSample>& getCustomSamples() const noexcept { return customSamples; }

    int getMpePitchBendRange() const noexcept { return mpePitchBendRange; }
    /** Clamped to 1..96 semitones. */
    void setMpePitchBendRange (int semitones);
    double getPluginLoopLength() const noexcept { return pluginLoopLength; }
    void setPluginLoopLength (double beats);

    //==============================================================================
    // Note delivery (graph lock held)
    /** Turns one note event into MIDI for the track (or the attached song queue). */
    void receiveNoteEvent (const NoteEvent& event);
    /** Sends one message unchanged by the delivery rule; nothing without a track. */
    void injectMidiMessage (const juce::MidiMessage& message);
    /** Attaches (or with null detaches) the song's live-input queue; the callback gives the
        time stamp in beats of pushed messages. */
    void setSongInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue, std::function<double()> positionCallback);
    song::SongMidiInputQueue* getPublishedSongQueue() const noexcept { return songQueue.getPublished(); }

    /** The pending patch tree of that name ("AmbrelPatch" ...), invalid when none. */
    juce::ValueTree getPendingPatch (const juce::Identifier& patchType) const;

    //==============================================================================
    // Node base
    PortKind getOutputKind() const override;
    PortKind getInputKind() const override;
    PortKind getOutputPortKind (int port) const override;
    PortKind getInputPortKind (int port) const override;
    bool acceptsInputKind (PortKind kind) const override;
    juce::String getOutputPortName (int port) const override;
    juce::String getInputPortName (int port) const override;
    bool acceptsSequencer() const override;
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }
    /** Counts one note of activity seen without a delivery (MIDI observed after the plug-in). */
    void countActivity() noexcept { activityCount.fetch_add (1, std::memory_order_relaxed); }

    int getNumStates() const override;
    int getActiveState() const override;
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void removeState (int index) override;

    void tick (double deltaBeats) override;
    /** Its loop end, when a loop length and a completed-loop callback are set; otherwise never:
        the modulation offsets it hands on change only in steps the modulation itself asks for. */
    double beatsUntilDue() const override;
    void reset() override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    // Identity and role, set by whoever creates the node
    juce::String pluginIdentifier;
    juce::String internalType;
    bool effect = false;
    bool midiEffect = false;
    MidiEffectHosting midiEffectHosting = MidiEffectHosting::NotConnected;
    juce::Uuid hostInstrumentNodeId { juce::Uuid::null() };
    engine::AudioTrack::Ptr holdingTrack;
    juce::String holdingTrackName;

    /** Extra output pair (1 = first after the main one) to device output pair (1..7). */
    std::map<int, int> pairOutputs;

private:
    bool isLorvasWithPlugin() const;
    LyricStateOwner* getLyricStates() const;
    engine::VolumeAndPanPlugin* getVolumeStage() const;
    int midiOutPortCount() const;
    void addInstrumentParameters();
    void deliver (const juce::MidiMessage& message);
    void deliverPlain (const NoteEvent& event);
    void deliverMicrotuned (const NoteEvent& event);
    void pushModulationOffsets();
    void refreshTickLookups();

    engine::Plugin::Ptr plugin;
    engine::AudioTrack::Ptr track;
    bool producesMidiFlag = false, acceptsMidiFlag = false;
    float nodeGainDb = 0.0f, nodePan = 0.0f;
    bool bypassed = false;
    int mpePitchBendRange = defaultPitchBendRange;
    double pluginLoopLength = defaultLoopLength;
    mutable int lastOutputChannelCount = -1;
    std::atomic<int> activityCount { 0 };
    bool instrumentParametersAdded = false;
    /** The instrument setting offsets last handed to the plug-in (clock thread, graph lock held),
        so that only changes are sent; a new plug-in gets them all. */
    const engine::Plugin* offsetsPushedTo = nullptr;
    std::array<float, 32> pushedOffsets {};

    /** What every tick reads, looked up once instead of by name on each tick: the plug-in's
        modulation offset target with each instrument setting's id and parameter. Parameters are only ever appended, so the pointers hold; the lookups are
        made again when the list grows, and after the plug-in or the saved state changed
        (clock thread, or graph lock held). */
    struct TickLookups
    {
        bool valid = false;
        size_t numParameters = 0;
        ModulationOffsetTarget* offsetTarget = nullptr;
        std::vector<std::pair<juce::String, const NodeParameter*>> offsets;
    };
    TickLookups tickLookups;

    // Note delivery state, guarded by the graph lock
    std::set<int> heldNotes;
    MpeChannelAllocator mpeAllocator;
    bool mpeConfigured = false;
    std::atomic<bool> trackNullWarned { false };
    song::SongQueueAttachment songQueue;
    double loopPosition = 0.0;

    std::map<juce::String, juce::ValueTree> pendingPatches;
    std::vector<CustomSample> customSamples;
};

} // namespace orvel
