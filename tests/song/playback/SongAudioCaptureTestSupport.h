#pragma once

// Drives a song audio capture plug-in block by block with hand-made render contexts whose
// audio is a known ramp, and reads its take files back.

#include "audio/OwnPluginTestSupport.h"
#include "engine/plugins/PluginCache.h"
#include "song/playback/SongAudioCapturePlugin.h"

#include <cstdint>
#include <memory>

namespace orvel::test
{

/** The ramp value of edit frame `frame` on channel `channel` (channel 1 is the negation). */
inline float rampSample (std::int64_t frame, int channel)
{
    const float v = (float) (frame % 1000) / 1000.0f + 0.001f;
    return channel == 0 ? v : -v;
}

struct ReadTake
{
    bool opened = false, floatingPoint = false;
    int channels = 0;
    double rate = 0.0;
    juce::AudioBuffer<float> audio;
};

inline ReadTake readTake (const juce::File& file)
{
    ReadTake out;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return out;
    out.opened = true;
    out.floatingPoint = reader->usesFloatingPointData;
    out.channels = (int) reader->numChannels;
    out.rate = reader->sampleRate;
    out.audio.setSize (out.channels, (int) reader->lengthInSamples);
    reader->read (&out.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return out;
}

struct CaptureRig
{
    static constexpr double rate = 48000.0;

    struct Block
    {
        std::int64_t firstFrame = 0; // edit frame of the block's first sample
        int n = 480;
        double spanFrames = -1.0; // edit time the block covers, in frames (-1: n)
        bool playing = true, scrubbing = false, rendering = false;
        int bufferStart = 0, bufferLength = -1; // -1: n + bufferStart
        int sourceChannels = 2;
        bool nullBuffer = false;
        int nanAt = -1; // a NaN at this frame of channel 0
    };

    CaptureRig()
    {
        plugin = dynamic_cast<song::SongAudioCapturePlugin*> (
            edit->getPluginCache().createNewPlugin (song::SongAudioCapturePlugin::xmlTypeName).get());
        initialise (rate);
    }

    ~CaptureRig()
    {
        plugin = nullptr;
        edit.reset();
        folder.deleteRecursively();
    }

    void initialise (double r)
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = r;
        info.blockSizeSamples = 480;
        plugin->initialise (info);
    }

    juce::File take (const char* name = "take.wav") const { return folder.getChildFile (name); }

    juce::String prepare (int channels = 2, int fifoFrames = 0, const char* name = "take.wav")
    {
        return plugin->prepareCapture (take (name), channels, fifoFrames, rate);
    }

    /** Renders one block of the ramp (as the edit frames it covers) through the plug-in. */
    void block (const Block& b)
    {
        const int length = b.bufferLength >= 0 ? b.bufferLength : std::max (0, b.bufferStart) + b.n;
        audio.setSize (b.sourceChannels, std::max (length, 1), false, false, true);
        audio.clear();
        for (int c = 0; c < b.sourceChannels; ++c)
            for (int i = 0; i < b.n && std::max (0, b.bufferStart) + i < audio.getNumSamples(); ++i)
                audio.setSample (c, std::max (0, b.bufferStart) + i, rampSample (b.firstFrame + i, c));
        if (b.nanAt >= 0)
            audio.setSample (0, std::max (0, b.bufferStart) + b.nanAt, std::numeric_limits<float>::quiet_NaN());

        engine::PluginRenderContext rc;
        rc.destBuffer = b.nullBuffer ? nullptr : &audio;
        rc.bufferStartSample = b.bufferStart;
        rc.bufferNumSamples = b.n;
        rc.editTimeStart = (double) b.firstFrame / rate;
        rc.editTimeEnd = rc.editTimeStart + (b.spanFrames >= 0.0 ? b.spanFrames : (double) b.n) / rate;
        rc.isPlaying = b.playing;
        rc.isScrubbing = b.scrubbing;
        rc.isRendering = b.rendering;
        plugin->applyToBuffer (rc);
    }

    /** Blocks of n frames that follow each other from edit frame `from`. */
    void run (std::int64_t from, int numBlocks, int n = 480)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            Block b;
            b.firstFrame = from + (std::int64_t) i * n;
            b.n = n;
            block (b);
        }
    }

    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<song::SongAudioCapturePlugin> plugin;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel-song-capture-test-" + juce::Uuid().toString());
    juce::AudioBuffer<float> audio { 2, 480 };
};

} // namespace orvel::test
