#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/samples/SampleNodeAudio.h"

#include <array>
#include <atomic>

namespace orvel
{

/** Node type 7: plays one audio file with four independent playhead lanes. The audio stays a
    file (the engine plays it through looping clips built from the region, loop, lane and mode
    fields); the node keeps the lanes' playheads in beats for the editor and the canvas, fits its
    length in beats to the project tempo, and snaps edited markers to zero crossings.

    Loads, snapping, saving and restoring run on the message thread; tick and reset on the clock
    thread under the graph lock. Lane fields are atomics, so the user interface reads the
    playheads without a lock. */
class Waveform : public CompositionNode
{
public:
    static constexpr int numLanes = 4;
    /** Saved lengths, markers and speeds are kept within these bounds. */
    static constexpr double maxBeats = 1.0e6;
    static constexpr double maxSpeedRatio = 1.0e6;

    enum PendingState
    {
        nothingPending = 0,
        pendingStart = 1,
        pendingStop = 2
    };

    struct Lane
    {
        std::atomic<bool> enabled { false };
        std::atomic<int> pendingState { nothingPending };
        std::atomic<float> speedRatio { 1.0f };
        std::atomic<int> direction { 0 };   // 0 forward, 1 backward
        std::atomic<float> gainScale { 1.0f };
        std::atomic<bool> looping { true };
        std::atomic<double> position { 0.0 };
        std::atomic<double> displayPosition { 0.0 };
    };

    Waveform();
    ~Waveform() override;

    /** Copies the file into the waves folder and reads its metadata (2 beats per second). */
    void loadAudioFile (const juce::File& file);
    /** The same for audio bytes in memory, stored as "<name>.wav"; the node takes the name. */
    void loadAudioFromMemory (const void* data, size_t size, const juce::String& newName);

    /** Fits `length` to the tempo: the nearest of 4, 8, 16, 32 and 64 beats (the smaller on a
        tie); nothing changes for a tempo or audio length of 0 or less. */
    void updateLengthForTempo (double bpm);

    /** Each lane's position / length within 0..1; 0 for a disabled lane or no length. Any thread. */
    std::array<double, numLanes> getLanePositions() const;

    /** The beat position moved to the nearest zero crossing of the stored file's first channel
        within 1024 samples (the earlier on a tie); the position itself when there is none or the
        file cannot be read. */
    double snapToZeroCrossing (double beatPosition) const;

    /** A lane's linear gain: its gainScale times the node's "gain" with its modulation; 0 for a
        disabled lane or a product that is not a positive finite number. Any thread. */
    float getLaneGain (int lane) const noexcept;
    /** The same with the node's "gain" as it is set, without modulation: the lane's track
        volume, on which the modulation rides. Any thread. */
    float getSetLaneGain (int lane) const noexcept;
    /** A lane gain as its track volume: 20 log10 of the gain, at least the silent floor (-100 dB). */
    static float laneGainToDb (float gain) noexcept;

    /** Sets a lane's speed; values that are not finite are ignored, others kept within 0..maxSpeedRatio. */
    void setLaneSpeedRatio (int lane, float ratio);

    void tick (double deltaBeats) override;
    void reset() override;
    bool canRecordAudio() const override { return true; }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    Lane& getLane (int index) noexcept { return lanes[(size_t) index]; }
    const Lane& getLane (int index) const noexcept { return lanes[(size_t) index]; }
    double getBeatCounter() const noexcept { return beatCounter; }

    /** The region end and loop end with "below 0" read as `length`. */
    double getEffectiveSampleEnd() const noexcept
    {
        const double e = sampleEnd.load (std::memory_order_relaxed);
        return e < 0.0 ? sample.length.load (std::memory_order_relaxed) : e;
    }
    double getEffectiveLoopEnd() const noexcept
    {
        const double e = loopEnd.load (std::memory_order_relaxed);
        return e < 0.0 ? sample.length.load (std::memory_order_relaxed) : e;
    }

    /** Takes a lane's pending switch (start or stop) and applies it; false when none was pending.
        The editor's fallback and the clock's beat both call it: whichever comes first takes the
        switch by one compare-and-exchange, so it is applied exactly once. Any thread. */
    bool applyPendingSwitch (int lane, int expectedState);

    // The shared sample-node state (rate, channels, lengths, preset wave id, stored file, thumbnail).
    SampleNodeAudio sample { "loadAudioFile: " };
    // The region and loop in beats (an end below 0: the end of the audio). The editor writes them
    // on the message thread while the clock reads them, so each is a single atomic value.
    std::atomic<double> sampleStart { 0.0 };
    std::atomic<double> sampleEnd { -1.0 };
    std::atomic<double> loopStart { 0.0 };
    std::atomic<double> loopEnd { -1.0 };
    int timeStretchMode = 0;   // 0 "Repitch", 1 "Stretch"
    int outputRouting = 0;     // 0 "Merged", 1 "Per-Lane"

private:
    void finishLoad (const juce::String& newName);
    float laneGainWith (int lane, float nodeGain) const noexcept;

    std::array<Lane, numLanes> lanes;
    const NodeParameter* gain = nullptr;
    double beatCounter = 0.0;   // clock thread
};

} // namespace orvel
