/*
 * Builds a project with a fixed node graph on an engine without audio devices, then pushes notes
 * from one pattern through a delivery function that the caller supplies. Two sources write to the
 * same log: the logging transformers, as a note passes them, and drainTracks, which lists the MIDI
 * queued on each track after every delivery. A comparison of two logs therefore covers order as
 * well as content. Entries use node and track names instead of ids, so logs from different
 * processes can be compared.
 */
#pragma once

// One graph with every routing feature the router serves, and a fixed list of deliveries through
// it, written down as a log of what each target received. The tests compare the log of the cached
// table with the slow walk's, in this process and in a child process with ORVEL_ROUTE_SLOW set.

#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "core/project/playback/NoteRouter.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/playback/LiveMidiQueue.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvel::test
{

/** A Transformer kind for tests: writes every note it receives or observes (with the hop count
    current at that moment) into a log, shifts pitches by a fixed amount and passes them on. */
class LoggingTransformer : public Transformer
{
public:
    // Keeps a reference to the log, which must outlive the node's use.
    LoggingTransformer (juce::StringArray& logToUse, int semitones = 0)
        : Transformer ("Test Logger"), log (logToUse), shift (semitones)
    {
    }

    bool transform (NoteEvent& event) override
    {
        // Logged before the shift, so the entry shows the incoming pitch: Up logs 60 and passes on
        // 72.
        log.add (name + (event.isNoteOn ? " on " : " off ") + juce::String (event.pitch) + " hop "
                 + juce::String (NoteRouter::getCurrentHopCount()));
        event.pitch += shift;
        return true;
    }

    void observe (const NoteEvent& event) override
    {
        log.add (name + " observes " + juce::String (event.pitch));
    }

    // True for Up, Ping and Pong, which change the pitch, and false for Watcher with its shift of
    // 0.
    bool tracksNoteOffs() const override { return shift != 0; }

private:
    juce::StringArray& log;
    const int shift;
};

struct RoutingScenario
{
    class NoDevices : public engine::EngineBehaviour
    {
    public:
        // Together with the override below, this keeps the scenario independent of the machine's
        // audio hardware.
        bool addSystemAudioIODeviceTypes() override { return false; }
        bool autoInitialiseDeviceManager() override { return false; }
    };

    class FolderStorage : public engine::PropertyStorage
    {
    public:
        explicit FolderStorage (juce::File f) : PropertyStorage ("Orvel"), folder (std::move (f)) {}
        juce::File getAppPrefsFolder() override { return folder; }

    private:
        juce::File folder;
    };

    explicit RoutingScenario (const juce::File& settingsFolder)
        : engine (std::make_unique<FolderStorage> (settingsFolder), nullptr, std::make_unique<NoDevices>())
    {
        project = std::make_unique<OrvelProject> (engine);
        build();
    }

    // The log and the track list are declared after the project and would be destroyed before it.
    // Resetting the project here lets its nodes go while the log they refer to still exists.
    ~RoutingScenario() { project.reset(); }

    void connect (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
    {
        // Both ends store the same connection, so the graph can be followed from either node.
        const NodeConnection c { source.getId(), target.getId(), sourcePort, targetPort };
        source.addOutputConnection (c);
        target.addInputConnection (c);
    }

    PluginNode* instrument (const juce::String& name)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        auto* track = project->getEdit()->insertNewAudioTrack();
        track->setName (name);
        node->setTrack (track);
        // Borrowed pointers, kept in creation order; drainTracks reads A before B in every run,
        // which keeps the log order fixed.
        tracks.push_back (track);
        return static_cast<PluginNode*> (project->addNode (std::move (node)));
    }

    PluginNode* midiEffect (const juce::String& name)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        node->midiEffect = true;
        return static_cast<PluginNode*> (project->addNode (std::move (node)));
    }

    Transformer* transformer (const juce::String& name, int semitones)
    {
        auto node = std::make_unique<LoggingTransformer> (log, semitones);
        node->name = name;
        auto* added = static_cast<Transformer*> (project->addNode (std::move (node)));
        // The sink is made for the node that the project now holds, so this has to follow addNode.
        added->onNoteEvent = project->makeNoteSink (*added);
        return added;
    }

    void build()
    {
        pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        pattern->states[0].outputRouting = 1;

        auto* up = transformer ("Up", 12);
        auto* watcher = transformer ("Watcher", 0);
        auto* ping = transformer ("Ping", 1);
        auto* pong = transformer ("Pong", -1);
        auto* fx = midiEffect ("Fx");
        auto* a = instrument ("A");
        auto* b = instrument ("B");

        connect (*pattern, 0, *up, 0);
        connect (*pattern, 1, *a, 0);
        connect (*pattern, 2, *fx, 0);
        connect (*pattern, 3, *ping, 0);
        connect (*up, 0, *a, 0);
        // This is the one connection into an input port other than 0.
        connect (*up, 0, *watcher, 1);
        connect (*fx, 0, *b, 0);

        // Lane 1 also goes through a group's input edge and a splitter whose port 1 takes channel 2 only.
        auto* groupIn = project->addNode (std::make_unique<GroupInputNode>());
        auto* splitter = static_cast<MidiSplitterNode*> (project->addNode (std::make_unique<MidiSplitterNode>()));
        splitter->setPortChannel (1, 2);
        connect (*pattern, 1, *groupIn, 0);
        connect (*groupIn, 0, *splitter, 0);
        connect (*groupIn, 1, *b, 0);
        connect (*splitter, 0, *a, 0);
        connect (*splitter, 1, *up, 0);
        connect (*ping, 0, *pong, 0);
        // Closes a loop that no node here ends, since both transformers pass every note on. Lane
        // 3's pitch 63 becomes 64 in Ping and 63 again in Pong, so the pitch does not drift and
        // the logged hop counts tell the rounds apart.
        connect (*pong, 0, *ping, 0);
        connect (*pong, 0, *b, 0);

        // A connection to a node that does not exist is ignored.
        const NodeConnection dangling { pattern->getId(), juce::Uuid(), 0, 0 };
        // Added on the source side only, because connect needs a real target node.
        pattern->addOutputConnection (dangling);
    }

    /** Runs the deliveries through `deliver` and returns the log. */
    juce::StringArray run (const std::function<void (CompositionNode*, const NoteEvent&, int)>& deliver)
    {
        log.clear();

        const auto send = [&] (int lane, int pitch, bool on, int port, int channel = 1)
        {
            NoteEvent e;
            e.channel = channel;
            e.pitch = pitch;
            e.isNoteOn = on;
            e.outputIndex = lane;
            log.add ("deliver lane " + juce::String (lane) + " pitch " + juce::String (pitch) + (on ? " on" : " off")
                     + " port " + juce::String (port));
            deliver (pattern, e, port);
            // Draining after each delivery puts what the tracks received below its own "deliver"
            // line and leaves the queues empty for the next one.
            drainTracks();
        };

        for (int lane = 0; lane < 4; ++lane)
        {
            // Each lane has its own pitch, 60 to 63, so log entries can be traced back to their
            // lane.
            send (lane, 60 + lane, true, -1);
            send (lane, 60 + lane, false, -1);
        }

        send (1, 40, true, -1, 1);
        // Channel 2 passes the splitter's port 1 to Up, which turns 41 into 53; the channel 1 note
        // before it does not take that port.
        send (1, 41, true, -1, 2);
        send (2, 70, true, 2);
        // Here the port differs from the event's lane, while the call before names the port equal
        // to it.
        send (2, 71, true, 1);

        pattern->states[0].outputRouting = 0;
        send (0, 50, true, -1);
        send (0, 50, false, -1);
        // Restores the value set in build, so a second run on the same scenario starts with the
        // same routing.
        pattern->states[0].outputRouting = 1;
        return log;
    }

    void drainTracks()
    {
        for (auto* track : tracks)
        {
            engine::MidiMessageArray list;
            // Room for a full queue, reserved before draining.
            list.reserve (engine::LiveMidiQueue::capacity);
            track->getLiveMidiQueue().drainInto (list);
            for (int i = 0; i < list.size(); ++i)
            {
                const auto m = list.getMessage (i);
                // Raw bytes in hex show channel and pitch exactly: a note-on for pitch 60 on
                // channel 1 begins with 90 3c.
                log.add (track->getName() + " gets " + juce::String::toHexString (m.getRawData(), m.getRawDataSize()));
            }
        }
    }

    // Declared first because the project is built on it and must be gone before it is destroyed.
    engine::Engine engine;
    std::unique_ptr<OrvelProject> project;
    Pattern* pattern = nullptr;
    std::vector<engine::AudioTrack*> tracks;
    juce::StringArray log;
};

} // namespace orvel::test
