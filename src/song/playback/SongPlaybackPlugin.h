#pragma once

#include "audio/OwnEnginePlugin.h"
#include "audio/PublishedSlot.h"
#include "song/SongMidiInputQueue.h"
#include "song/playback/PartPlaybackSchedule.h"
#include "song/playback/SongChaseState.h"
#include "song/playback/SongMidiCapture.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::engine
{
class MidiMessageArray;
class TempoSequence;
}

namespace orvel::song
{

/** "orvel_song_performance": plays one part of the song on its engine track. Each block it maps
    the edit time to song beats through the edit's tempo sequence, plays the installed
    schedule's MIDI events that fall in the block, rebuilds the MIDI state after any jump
    (chase), lets live input through inside the schedule's live ranges, mixes its audio
    segments, changes over to a newer schedule at that schedule's switch beat, and records the
    MIDI that passes while a capture is armed. Live MIDI reaches it through its input queue.

    Schedules are handed over through a published slot and freed on the message thread once
    the audio thread has moved past them. The audio thread never allocates, locks or waits:
    the scratch audio, chase state and queue block are made beforehand, and the engine reserves
    room for 16384 MIDI messages per block from the state property "midiOutputCapacity". */
class SongPlaybackPlugin : public OwnEnginePlugin<SongPlaybackPlugin>
{
public:
    static constexpr const char* description = "Song Performance";
    static constexpr const char* name = "Song Performance";
    static constexpr const char* xmlTypeName = "orvel_song_performance";

    /** Own and queued messages a block may hold; also the capacity asked of the engine. */
    static constexpr int maxMessagesPerBlock = 16384;

    explicit SongPlaybackPlugin (const engine::PluginCreationInfo&);
    ~SongPlaybackPlugin() override;

    bool takesMidiInput() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    // Message thread -----------------------------------------------------------------------

    /** Prepares the schedule (PartPlaybackSchedule::prepare), gives it the switch beat (-1 when
        not finite) and the next sequence number, publishes it as the latest and frees what the
        audio thread no longer uses. Nothing happens for null. */
    void installSchedule (std::unique_ptr<PartPlaybackSchedule>, double switchBeat);
    /** Frees every schedule that is neither the latest nor at or after the one in use. */
    void collectRetiredSchedules();
    /** Schedules held (latest and those the audio thread may still play). */
    int getNumHeldSchedules() const noexcept { return (int) schedules.size(); }

    /** The live-input queue, made on first call and the same afterwards. */
    std::shared_ptr<SongMidiInputQueue> getMidiInputQueue();
    /** Clears `overflowed` and the queue's dropped flag. */
    void clearInputOverflow() noexcept;

    void startMidiCapture (double tempo) { capture.start (tempo); }
    void armMidiCapture() noexcept { capture.arm(); }
    void stopMidiCapture() noexcept { capture.stop(); }
    /** Appends the MIDI captured so far as (beat, message) pairs; returns how many. */
    int drainCapturedMidi (std::vector<std::pair<double, juce::MidiMessage>>& out) { return capture.drain (out); }
    bool hasCaptureOverflowed() const noexcept { return capture.hasOverflowed(); }

    // Any thread ----------------------------------------------------------------------------

    /** Stales queued live input and makes the next block chase (seek, playback start). */
    void requestChase() noexcept;

    /** Song playback is on for this plug-in (written by the controller). */
    std::atomic<bool> active { false };
    /** False while the part is muted or another is soloed. */
    std::atomic<bool> audible { true };
    /** Flush marks stay on the block's queued messages for the next song input plug-in. */
    std::atomic<bool> chainedInput { false };
    /** Something was dropped: a queue reset, the per-block message cap, a failed audio read. */
    std::atomic<bool> overflowed { false };

private:
    struct BlockTiming;

    void drainQueue (SongMidiInputQueue&, const engine::PluginRenderContext&, const BlockTiming&) noexcept;
    void playBlock (const engine::PluginRenderContext&, const BlockTiming&, const PartPlaybackSchedule* newer,
                    bool jump) noexcept;
    bool addOwnMessage (engine::MidiMessageArray&, const std::uint8_t* data, int numBytes, double time) noexcept;
    void releaseHeldNotes (engine::MidiMessageArray&, double time) noexcept;
    void followNote (const std::uint8_t* data, int numBytes) noexcept;
    void markDropped (engine::MidiMessageArray*) noexcept;

    // Message thread
    PublishedSlot<PartPlaybackSchedule> latestSchedule;
    std::vector<std::shared_ptr<const PartPlaybackSchedule>> schedules;
    std::uint64_t scheduleCounter = 0;
    std::shared_ptr<SongMidiInputQueue> inputQueue;

    // Shared
    std::atomic<SongMidiInputQueue*> inputQueueLive { nullptr };
    std::atomic<std::uint64_t> inUseSequence { 0 };
    std::atomic<bool> chaseRequested { true };
    SongMidiCapture capture;

    // Audio thread
    const PartPlaybackSchedule* current = nullptr;
    double sampleRate = 44100.0;
    double lastBlockEnd = -1.0, lastDrainEnd = -1.0;
    std::uint64_t eventCursor = 0;
    int insertionPosition = 0;
    std::array<std::array<std::uint8_t, 128>, 16> noteTable {};
    std::array<bool, 16> sustain {};
    bool lastInsideLive = false;
    std::unique_ptr<SongChaseState> chaseState;
    std::unique_ptr<SongQueueBlock> queueBlock;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (SongPlaybackPlugin)
};

} // namespace orvel::song
