#pragma once

// An engine with the program's own plug-in types registered, and small test plug-ins that feed
// them known audio and MIDI or record what reaches the next place in the chain.

#include "audio/MidiTapPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "engine/playback/RenderTestSupport.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvel::test
{

/** "orvel_test_stereo_source": sets every sample of each channel to a constant, optionally with
    one NaN and one infinity in channel 0 of every block. */
class StereoSourcePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_stereo_source";

    explicit StereoSourcePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Stereo Source"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        const float levels[2] = { left.load(), right.load() };
        for (int ch = 0; ch < juce::jmin (2, rc.destBuffer->getNumChannels()); ++ch)
            juce::FloatVectorOperations::fill (rc.destBuffer->getWritePointer (ch, rc.bufferStartSample), levels[ch],
                                               rc.bufferNumSamples);
        if (brokenSamples.load() && rc.bufferNumSamples > 2)
        {
            rc.destBuffer->setSample (0, rc.bufferStartSample, std::numeric_limits<float>::quiet_NaN());
            rc.destBuffer->setSample (0, rc.bufferStartSample + 1, -std::numeric_limits<float>::infinity());
        }
    }

    std::atomic<float> left { 0.0f }, right { 0.0f };
    std::atomic<bool> brokenSamples { false };
};

/** "orvel_test_midi_burst": adds short messages that carry a running sequence number in their
    three bytes (18 bits), optionally with one system-exclusive message among them. */
class MidiBurstPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_midi_burst";

    explicit MidiBurstPlugin (const engine::PluginCreationInfo& info) : Plugin (info)
    {
        // The track's MIDI list must hold a whole burst.
        state.setProperty ("midiOutputCapacity", 4096, nullptr);
    }

    juce::String getName() const override { return "MIDI Burst"; }
    juce::String getPluginType() override { return xmlTypeName; }

    static void encode (int seq, std::uint8_t* bytes)
    {
        bytes[0] = (std::uint8_t) (0x90 | ((seq >> 14) & 0x0f));
        bytes[1] = (std::uint8_t) ((seq >> 7) & 0x7f);
        bytes[2] = (std::uint8_t) (seq & 0x7f);
    }

    static int decode (const std::uint8_t* bytes) { return ((bytes[0] & 0x0f) << 14) | (bytes[1] << 7) | bytes[2]; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        const int block = blockCounter++;
        if (rc.bufferForMidiMessages == nullptr || (onlyBlock >= 0 && block != onlyBlock))
            return;
        for (int i = 0; i < perBlock; ++i)
        {
            if (i == sysexAt)
            {
                const std::uint8_t sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };
                rc.bufferForMidiMessages->addMidiMessage (sysex, (int) sizeof sysex, 0.0);
            }
            std::uint8_t bytes[3];
            encode (nextSeq, bytes);
            if (rc.bufferForMidiMessages->addMidiMessage (bytes, 3, 0.0))
                ++nextSeq;
        }
        emitted.store (nextSeq);
    }

    int perBlock = 0, onlyBlock = -1, sysexAt = -1;
    int blockCounter = 0, nextSeq = 0;
    std::atomic<int> emitted { 0 };
};

/** "orvel_test_probe": records whether the last block's buffer was marked clear and how many
    MIDI messages (with how many bytes in total) reached it. */
class ProbePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_probe";

    explicit ProbePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Probe"; }
    juce::String getPluginType() override { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        lastBlockClear = rc.destBuffer != nullptr && rc.destBuffer->hasBeenCleared();
        if (rc.bufferForMidiMessages != nullptr)
            for (int i = 0; i < rc.bufferForMidiMessages->size(); ++i)
            {
                ++totalMessages;
                if (rc.bufferForMidiMessages->getNumBytes (i) > 3)
                    ++longMessages;
            }
    }

    bool lastBlockClear = false;
    int totalMessages = 0, longMessages = 0;
};

/** The test engine with the program's types registered the way the engine host does it. */
struct OwnPluginTestEngine : engine::test::SoundTestEngine
{
    OwnPluginTestEngine()
    {
        registered = registerOwnPluginTypes (engine.getPluginManager());
        auto& pm = engine.getPluginManager();
        pm.createBuiltInType<StereoSourcePlugin>();
        pm.createBuiltInType<MidiBurstPlugin>();
        pm.createBuiltInType<ProbePlugin>();
    }

    int registered = 0;
};

template <typename PluginClass>
juce::ReferenceCountedObjectPtr<PluginClass> insertPluginAt (engine::Edit& edit, engine::AudioTrack& track,
                                                            const juce::String& type, int index)
{
    auto p = edit.getPluginCache().createNewPlugin (type);
    if (p == nullptr || ! track.getPluginList().insertPlugin (p, index))
        return {};
    return dynamic_cast<PluginClass*> (p.get());
}

} // namespace orvel::test
