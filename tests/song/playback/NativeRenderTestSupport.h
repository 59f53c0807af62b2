#pragma once

// Native audio renders for tests: an engine with the program's own players and a test
// instrument, recipes whose endpoint is a 4osc Plugin node, the test instrument, a hosted
// plug-in or a sample node holding generated audio, and the finished take read back.

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/ScopedWavesFolder.h"
#include "engine/EngineTestSupport.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/playback/SongNativeAudioJob.h"
#include "support/ScopedEnv.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvel::test::nativeRender
{

/** Holds the test instrument's render thread inside a block until released. */
struct BlockGate
{
    void waitInBlock()
    {
        std::unique_lock<std::mutex> lock (mutex);
        entered = true;
        changed.notify_all();
        changed.wait (lock, [this] { return released; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
    }

    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (30), [this] { return entered; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
};

/** "orvel_test_native_instrument": writes the absolute frame number of every sample it renders
    into both channels from its first note-on on, reports the latency its state names, and, when told
    to, writes a NaN once a note sounds or waits in its first block at a gate. */
class TestNativeInstrument : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_native_instrument";
    static inline BlockGate* gate = nullptr;

    explicit TestNativeInstrument (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}

    juce::String getName() const override { return "Native test instrument"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    double getLatencySeconds() override { return (double) state.getProperty ("latencySeconds", 0.0); }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    void initialise (const engine::PluginInitialisationInfo& info) override
    {
        rate = info.sampleRate;
        emitNaN = (bool) state.getProperty ("emitNaN", false);
        blockOnce = (bool) state.getProperty ("block", false);
    }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (blockOnce && gate != nullptr)
        {
            blockOnce = false;
            gate->waitInBlock();
        }
        if (rc.bufferForMidiMessages != nullptr)
            for (int i = 0; i < rc.bufferForMidiMessages->size(); ++i)
            {
                const auto m = rc.bufferForMidiMessages->getMessage (i);
                sounding = sounding || m.isNoteOn();
            }
        if (rc.destBuffer == nullptr || ! sounding)
            return;
        const auto first = (juce::int64) std::llround (rc.editTimeStart * rate);
        for (int i = 0; i < rc.bufferNumSamples; ++i)
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->setSample (ch, rc.bufferStartSample + i,
                                          emitNaN ? std::numeric_limits<float>::quiet_NaN() : (float) (first + i));
    }

private:
    double rate = 48000.0;
    bool sounding = false, emitNaN = false, blockOnce = false;
};

/** Mono 16-bit WAV bytes: a 440 Hz sine of `seconds` at `level`, then silence to `total`. */
inline juce::MemoryBlock sineWav (double seconds, double total, float level = 0.5f, double rate = 48000.0)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 16, {}, 0));
        const int n = (int) std::llround (total * rate), sounding = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> b (1, n);
        b.clear();
        for (int i = 0; i < sounding; ++i)
            b.setSample (0, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        writer->writeFromAudioSampleBuffer (b, 0, n);
    }
    return bytes;
}

/** Peak of a channel range in dB (-200 for silence). */
inline float peakDb (const juce::AudioBuffer<float>& b, int start, int end)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, start, std::max (0, end - start)));
    return peak > 0.0f ? 20.0f * std::log10 (peak) : -200.0f;
}

struct NativeRenderFixture
{
    NativeRenderFixture()
    {
        registerOwnPluginTypes (t.engine.getPluginManager());
        t.engine.getPluginManager().createBuiltInType<TestNativeInstrument>();
    }

    /** A plug-in's saved state as the recipe capture keeps it. */
    juce::ValueTree pluginState (const juce::String& type)
    {
        auto edit = t.newEdit();
        auto plugin = edit->getPluginCache().createNewPlugin (type);
        return plugin != nullptr ? plugin->state.createCopy() : juce::ValueTree();
    }

    /** The recipe's endpoint: a Plugin node whose captured instrument state is given. */
    juce::ValueTree& addPluginEndpoint (compiler::RecipeGraphFixture& f, const juce::ValueTree& instrument)
    {
        PluginNode node;
        auto tree = node.saveState();
        if (instrument.isValid())
        {
            juce::ValueTree captured ("SongPluginState");
            captured.appendChild (instrument.createCopy(), nullptr);
            tree.appendChild (captured, nullptr);
        }
        f.extraTrees.push_back (tree);
        f.destinationId = node.getId();
        return f.extraTrees.back();
    }

    /** A recipe of `beats` whose Pattern plays the notes into a Plugin node endpoint. */
    song::SongRecipe notesIntoPlugin (compiler::RecipeGraphFixture& f, const juce::ValueTree& instrument,
                                      const std::vector<PatternNote>& notes, double beats)
    {
        auto& pattern = f.makePattern (notes, beats);
        auto& endpoint = addPluginEndpoint (f, instrument);
        compiler::RecipeGraphFixture::connect (pattern, endpoint);
        return f.recipe (beats);
    }

    /** A sample node of that kind holding generated audio, as its saved tree; configure runs
        on the node before it is saved. */
    template <typename NodeKind>
    juce::ValueTree sampleNodeTree (const juce::MemoryBlock& wav, const std::function<void (NodeKind&)>& configure = {})
    {
        const ScopedWavesFolder waves (wavesFolder.get());
        NodeKind node;
        node.loadAudioFromMemory (wav.getData(), wav.getSize(), "test");
        if (configure)
            configure (node);
        return node.saveState();
    }

    std::shared_ptr<song::SongNativeAudioJob> prepare (const song::SongRecipe& recipe, const song::CompileOptions& options,
                                                       double rate = 48000.0)
    {
        return song::SongNativeAudioJob::prepare (t.engine, recipe, options, destination.get(), rate);
    }

    /** The take of a performance, from the sample store. */
    static juce::AudioBuffer<float> readTake (const song::PerformanceRevision& performance, unsigned int* bitsOut = nullptr,
                                              int* channelsOut = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (performance.audioFile.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        if (bitsOut != nullptr)
            *bitsOut = reader->bitsPerSample;
        if (channelsOut != nullptr)
            *channelsOut = (int) reader->numChannels;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, (int) reader->lengthInSamples, 0, true, true);
        return b;
    }

    /** Files in the destination folder whose names begin with the prefix. */
    int countFiles (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (destination.get(), false, "*", juce::File::findFilesAndDirectories))
            n += entry.getFile().getFileName().startsWith (prefix) ? 1 : 0;
        return n;
    }

    engine::test::TestEngine t;
    TempFolder destination, wavesFolder, store;
    ScopedEnv sampleStore { "ORVEL_SAMPLE_STORE_DIR", store.get().getFullPathName() };
};

} // namespace orvel::test::nativeRender
