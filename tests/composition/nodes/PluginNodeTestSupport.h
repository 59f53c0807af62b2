#pragma once

// Plug-in nodes on real engine tracks: an engine with configurable test plug-ins, and a reader
// of what a node injected into its track.

#include "engine/playback/RenderTestSupport.h"
#include "composition/nodes/PluginNode.h"
#include "engine/playback/MidiMessageArray.h"

#include <vector>

namespace orvel::test
{

/** "orvel_test_shape": a plug-in whose bus layout, sidechain and MIDI abilities tests choose. */
class ShapePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_shape";

    explicit ShapePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Shape"; }
    juce::String getPluginType() override { return xmlTypeName; }
    int getNumOutputChannels() override { return outputs; }
    bool canSidechain() override { return sidechain; }
    bool takesMidiInput() override { return midiIn; }
    bool producesMidi() override { return midiOut; }

    int outputs = 2;
    bool sidechain = false, midiIn = false, midiOut = false;
};

struct NodeEngine : engine::test::SoundTestEngine
{
    NodeEngine() { engine.getPluginManager().createBuiltInType<ShapePlugin>(); }

    std::unique_ptr<engine::Edit> edit = newEdit();

    engine::Plugin::Ptr createPlugin (const juce::String& type) { return edit->getPluginCache().createNewPlugin (type); }

    /** A new track with the plug-in at the start of its chain (before the volume stage). */
    engine::AudioTrack* trackWith (const engine::Plugin::Ptr& p)
    {
        auto* t = edit->insertNewAudioTrack();
        if (p != nullptr)
            t->getPluginList().insertPlugin (p, 0);
        return t;
    }
};

/** Takes every message waiting in the track's live queue (nothing renders while tests read). */
inline std::vector<juce::MidiMessage> takeInjected (engine::AudioTrack& track)
{
    engine::MidiMessageArray list;
    list.reserve (engine::LiveMidiQueue::capacity);
    track.getLiveMidiQueue().drainInto (list);
    std::vector<juce::MidiMessage> out;
    for (int i = 0; i < list.size(); ++i)
        out.push_back (list.getMessage (i));
    return out;
}

inline juce::String describe (const std::vector<juce::MidiMessage>& messages)
{
    juce::StringArray parts;
    for (const auto& m : messages)
        parts.add (juce::String::toHexString (m.getRawData(), m.getRawDataSize()));
    return parts.joinIntoString (" | ");
}

} // namespace orvel::test
