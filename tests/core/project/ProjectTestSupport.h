#pragma once

// Projects on a device-less engine whose settings and temporary folders live in private test
// folders, and small helpers to place nodes on tracks and wire them.

#include "engine/EngineTestSupport.h"
#include "composition/nodes/NodeConnection.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/playback/LiveMidiQueue.h"
#include "engine/playback/MidiMessageArray.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::test
{

/** An engine without devices whose per-user temporary root is a private folder. */
struct ProjectEngine
{
    TempFolder runtimeFolder;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtimeFolder.get().getFullPathName() };
    engine::test::TestEngine testEngine;
    engine::Engine& engine = testEngine.engine;
};

inline void connect (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
{
    const NodeConnection c { source.getId(), target.getId(), sourcePort, targetPort };
    source.addOutputConnection (c);
    target.addInputConnection (c);
}

/** A Plugin node on a fresh track of the project's edit (no plug-in: it still turns notes into
    MIDI for its track). */
inline PluginNode* addInstrument (OrvelProject& project, const juce::String& name)
{
    auto node = std::make_unique<PluginNode>();
    node->name = name;
    auto* track = project.getEdit()->insertNewAudioTrack();
    track->setName (name);
    node->setTrack (track);
    return static_cast<PluginNode*> (project.addNode (std::move (node)));
}

/** A MIDI-effect Plugin node that is not hosted anywhere: notes pass through it. */
inline PluginNode* addPassThrough (OrvelProject& project, const juce::String& name)
{
    auto node = std::make_unique<PluginNode>();
    node->name = name;
    node->midiEffect = true;
    return static_cast<PluginNode*> (project.addNode (std::move (node)));
}

/** Note numbers of the note-ons waiting in a track's live queue (taken out). */
inline std::vector<int> takeNoteOns (engine::AudioTrack& track)
{
    engine::MidiMessageArray list;
    list.reserve (engine::LiveMidiQueue::capacity);
    track.getLiveMidiQueue().drainInto (list);
    std::vector<int> notes;
    for (int i = 0; i < list.size(); ++i)
        if (const auto m = list.getMessage (i); m.isNoteOn())
            notes.push_back (m.getNoteNumber());
    return notes;
}

/** Every message waiting in a track's live queue (taken out). */
inline int takeMessageCount (engine::AudioTrack& track)
{
    engine::MidiMessageArray list;
    list.reserve (engine::LiveMidiQueue::capacity);
    track.getLiveMidiQueue().drainInto (list);
    return list.size();
}

inline NoteEvent noteOn (int pitch, int channel = 1, int outputIndex = 0)
{
    NoteEvent e;
    e.pitch = pitch;
    e.channel = channel;
    e.isNoteOn = true;
    e.outputIndex = outputIndex;
    return e;
}

} // namespace orvel::test
