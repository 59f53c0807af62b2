#pragma once

#include "audio/OwnEnginePlugin.h"
#include "composition/nodes/io/MidiOutputNode.h"

#include <atomic>
#include <memory>
#include <vector>

namespace orvel::song
{

/** "orvel_song_midi_output": sends the MIDI that reaches it on its part's track (the song
    performance plug-in's output) to a MIDI Output node instead of an instrument. Each block it
    turns the list's times into sample positions, stamps each message with its song beat and
    schedules the block on the node's device through the node's SongOutputHandle; the track then
    passes no MIDI on. Offline renders and blocks without an attached (or a withdrawn) node are
    left untouched.

    setOutputNode switches targets by the handle's counting protocol: it clears the published
    handle, then yields until no block is inside the send path (both sequentially consistent, so
    a block either counted itself in before the clear and is waited for, or sees no handle), and
    sends the old node the 48-message silence (controllers 64, 120, 123 on every channel) before
    the new one can receive anything. Every handle ever attached is kept until destruction, so
    the audio thread never holds a freed one. The audio thread neither allocates nor locks: the
    block buffer and the beat list are reserved at construction and each block is capped. */
class SongMidiOutputPlugin : public OwnEnginePlugin<SongMidiOutputPlugin>
{
public:
    static constexpr const char* description = "Song MIDI Output";
    static constexpr const char* name = "Song MIDI Output";
    static constexpr const char* xmlTypeName = "orvel_song_midi_output";

    /** Messages a block may send; also the capacity asked of the engine. */
    static constexpr int maxMessagesPerBlock = 16384;
    /** Message bytes a block may send. */
    static constexpr int maxBytesPerBlock = 262144;
    /** The block buffer: 32 bytes for each of the most messages, more than the capped block
        needs (its bytes plus the buffer's 6 bytes of bookkeeping per message). */
    static constexpr int reservedBufferBytes = 524288;

    explicit SongMidiOutputPlugin (const engine::PluginCreationInfo&);
    ~SongMidiOutputPlugin() override;

    bool takesMidiInput() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Message thread: attaches to a node (null detaches). A change silences the old node first. */
    void setOutputNode (MidiOutputNode* node);
    /** Message thread: whether a node's handle is attached. */
    bool hasOutputNode() const noexcept { return currentHandle.load() != nullptr; }
    /** Song beat of the last message sent (0 before any). */
    double getLastBeat() const noexcept { return lastBeat; }

private:
    juce::MidiBuffer midiOut;
    std::vector<double> eventBeats;
    /** Per taken message: its sample position, its index in the block's list (-c for the
        all-notes-off of channel c) and the order in which it is sent. */
    std::vector<int> positions, sources, order;
    std::vector<std::shared_ptr<MidiOutputNode::SongOutputHandle>> handles;
    std::atomic<MidiOutputNode::SongOutputHandle*> currentHandle { nullptr };
    std::atomic<int> busy { 0 };
    double lastBeat = 0.0;
    double sampleRate = 48000.0;

    void sendBlock (MidiOutputNode::SongOutputHandle&, const engine::PluginRenderContext&) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongMidiOutputPlugin)
};

} // namespace orvel::song
