#pragma once

// Routing tests: a multi-output plug-in with a known level per output channel, an engine that
// registers it, and a four-channel render (master on 0/1, device pair 1 on 2/3).

#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"

namespace orvel::engine::test
{

/** "orvel_test_multiout": adds (c + 1) / 10 to output channel c of whatever buffer it is given
    (as wide as a rack makes it), for numOutputs channels. With gatedByNotes it plays only
    while a note is held (a wrapped instrument needs its track's MIDI). */
class MultiOutputTestPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_multiout";

    explicit MultiOutputTestPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Multi Out"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    int getNumOutputChannels() override { return numOutputs; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    static float levelOf (int channel) { return (float) (channel + 1) / 10.0f; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (auto* midi = rc.bufferForMidiMessages)
            for (int i = 0; i < midi->size(); ++i)
            {
                const auto* data = midi->getData (i);
                if ((data[0] & 0xf0) == 0x90 && data[2] > 0)
                    noteHeld = true;
                else if ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0))
                    noteHeld = false;
            }
        if (rc.destBuffer == nullptr || (gatedByNotes && ! noteHeld))
            return;
        for (int c = 0; c < juce::jmin (numOutputs, rc.destBuffer->getNumChannels()); ++c)
            juce::FloatVectorOperations::add (rc.destBuffer->getWritePointer (c, rc.bufferStartSample), levelOf (c),
                                              rc.bufferNumSamples);
    }

    int numOutputs = 4;
    bool gatedByNotes = false;
    bool noteHeld = false;
};

struct RoutingTestEngine : SoundTestEngine
{
    RoutingTestEngine() { engine.getPluginManager().createBuiltInType<MultiOutputTestPlugin>(); }
};

/** Master mix on channels 0/1 and device pair 1 ("waveout_1") on channels 2/3. */
inline OfflineRenderer::Options fourChannels (double seconds = 0.1)
{
    auto o = renderOptions (seconds);
    o.numChannels = 4;
    return o;
}

inline float lastSample (const juce::AudioBuffer<float>& b, int channel)
{
    return b.getSample (channel, b.getNumSamples() - 1);
}

template <typename PluginClass>
inline juce::ReferenceCountedObjectPtr<PluginClass> insertAt (Edit& edit, AudioTrack& track, const juce::String& type,
                                                              int index)
{
    auto p = edit.getPluginCache().createNewPlugin (type);
    track.getPluginList().insertPlugin (p, index);
    return dynamic_cast<PluginClass*> (p.get());
}

} // namespace orvel::engine::test
