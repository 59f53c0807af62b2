/*
 * Supplies a constant-level plug-in, an engine that knows it, and helpers that pump messages and
 * measure audio. A test builds SoundTestEngine, places the plug-in with insertAtStart, then either
 * renders offline with renderOptions or plays live while waitFor keeps the message loop turning.
 * On each block the plug-in logs what it was handed, may add one MIDI message, and adds its level
 * to the buffer; the test compares the log and the audio with known numbers. The level and the
 * block count are atomic, so they can be used across threads during playback. The other settings
 * are plain fields, to be set before rendering starts.
 */
#pragma once

// Sound tests: plug-ins that make known signals or record what the render plan hands them,
// message pumping, and measurements of rendered audio.

#include "engine/EngineTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/model/PluginList.h"
#include "engine/playback/RenderPlan.h"
#include "engine/playback/TransportControl.h"

#include <array>
#include <atomic>
#include <cmath>

namespace juce
{
// Defined inside JUCE and declared here so that the helpers can call it. With true it returns
// false at once on an empty queue instead of waiting for a message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::engine::test
{

/** Runs the message loop for a while (timers, async updates, change messages). */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    // Sleeps only when the queue is empty, so a burst of messages is worked off without pauses.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Waits (pumping messages) until the condition holds or the time is up. */
template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of zero.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** "orvel_test_signal": adds a constant level to both channels (a DC source, so gains can be
    read off exactly), can emit one MIDI message at a chosen block and sample, and records the
    first blocks it sees. It counts its lifecycle calls. */
class TestSignalPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_signal";
    // At 64 samples a block this covers 262144 samples, about 5.9 s at 44100 Hz. Later blocks
    // still sound but are not recorded.
    static constexpr int maxRecorded = 4096;

    struct Block
    {
        double start = 0.0, end = 0.0;
        int numSamples = 0;
        bool playing = false, allNotesOff = false, rendering = false;
        int numMidi = 0;
    };

    explicit TestSignalPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Test Signal"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    void initialise (const PluginInitialisationInfo& info) override
    {
        ++numInitialise;
        initInfo = info;
        // A new initialise starts the record and the emission count afresh, while the lifecycle
        // counters run on across calls.
        numBlocks = 0;
        emitBlockCounter = 0;
    }
    void initialiseWithoutStopping (const PluginInitialisationInfo&) override { ++numInitialiseWithoutStopping; }
    void deinitialise() override { ++numDeinitialise; }
    double getLatencySeconds() override { return latencySeconds; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        const int index = numBlocks.load();
        if (index < maxRecorded)
        {
            auto& b = blocks[(size_t) index];
            b.start = rc.editTimeStart;
            b.end = rc.editTimeEnd;
            b.numSamples = rc.bufferNumSamples;
            b.playing = rc.isPlaying;
            b.rendering = rc.isRendering;
            b.allNotesOff = rc.bufferForMidiMessages != nullptr && rc.bufferForMidiMessages->isAllNotesOff();
            b.numMidi = rc.bufferForMidiMessages != nullptr ? rc.bufferForMidiMessages->size() : 0;
            // Published only after the entry is filled, so a reader that sees the new count finds
            // a complete block below it.
            numBlocks.store (index + 1);
        }

        // Has its own counter because numBlocks stops at maxRecorded. Blocks count from zero, so 2
        // means the third one, and the message is not retried if that block has no MIDI buffer.
        // The sample becomes seconds within the block: 441 at 44100 Hz gives 0.01.
        if (emitAtBlock >= 0 && emitBlockCounter++ == emitAtBlock && rc.bufferForMidiMessages != nullptr)
            rc.bufferForMidiMessages->addMidiMessage (emitMessage, emitAtSample / initInfo.sampleRate);

        const float dc = level.load();
        // Adds to what is already in the buffer, and only within this block's range of samples.
        if (dc != 0.0f && rc.destBuffer != nullptr)
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::add (rc.destBuffer->getWritePointer (ch, rc.bufferStartSample), dc,
                                                  rc.bufferNumSamples);
    }

    std::atomic<float> level { 0.0f };
    double latencySeconds = 0.0;
    std::array<Block, maxRecorded> blocks {};
    std::atomic<int> numBlocks { 0 };
    int numInitialise = 0, numInitialiseWithoutStopping = 0, numDeinitialise = 0;
    PluginInitialisationInfo initInfo;

    int emitAtBlock = -1, emitAtSample = 0, emitBlockCounter = 0;
    juce::MidiMessage emitMessage;
};

/** An engine with the test plug-ins registered. */
struct SoundTestEngine : TestEngine
{
    explicit SoundTestEngine (std::unique_ptr<EngineBehaviour> behaviour = std::make_unique<TestEngineBehaviour>())
        : TestEngine (std::move (behaviour))
    {
        engine.getPluginManager().createBuiltInType<TestSignalPlugin>();
    }
};

template <typename PluginClass>
inline juce::ReferenceCountedObjectPtr<PluginClass> insertAtStart (Edit& edit, AudioTrack& track, const juce::String& type)
{
    // The result is null if the created plug-in is not of the class asked for, so tests check it
    // where the type could be wrong.
    auto p = edit.getPluginCache().createNewPlugin (type);
    track.getPluginList().insertPlugin (p, 0);
    return dynamic_cast<PluginClass*> (p.get());
}

inline OfflineRenderer::Options renderOptions (double seconds, double rate = 44100.0, int block = 64)
{
    OfflineRenderer::Options o;
    o.sampleRate = rate;
    o.blockSize = block;
    o.timeRange = { 0.0, seconds };
    return o;
}

/** Frequency from upward zero crossings (linearly interpolated) between two sample positions. */
inline double estimateFrequency (const float* x, int start, int end, double sampleRate)
{
    // Negative means that no crossing has been found yet.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = start + 1; i < end; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The crossing lies between the two samples in proportion to their values: from -0.25
            // to 0.75 it is 0.25 of a sample after the first.
            const double t = (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods: 11 crossings spread over 1000 samples at 44100 Hz give
    // 441 Hz. With fewer than two there is no period to measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

// Returns -1 if no sample exceeds the threshold, so 0 means sound from the very first sample.
inline int firstNonSilentSample (const juce::AudioBuffer<float>& b, int channel = 0, float threshold = 1.0e-7f)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

inline float rms (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return b.getRMSLevel (channel, start, num);
}

} // namespace orvel::engine::test
