/*
 * Turns incoming MIDI and OSC events into actions on the open project. Each MIDI handler first
 * checks or clamps its values, reports activity to the project and offers the event to the
 * modulation input; after that, a note may be recorded, and the message goes either to the
 * matching MIDI Input nodes or to a fallback. Recording spans two events: a note-on leaves a
 * pending entry, and the matching note-off turns it into a recorded note in the armed node. The
 * target is a plain pointer, so the owner must call forgetNode or forgetAllNodes before nodes
 * disappear.
 */
#include "ui/main/input/LiveMidiInput.h"

#include "composition/midi/MidiOutputDevice.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "core/seams/LiveModulationInput.h"
#include "base/Logger.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
// MIDI channels count from 1 to 16 here, as in juce::MidiMessage, not from 0.
bool isLiveMidiChannel (int channel) noexcept { return channel >= 1 && channel <= 16; }
bool isLiveMidiDataByte (int value) noexcept { return value >= 0 && value <= 127; }
} // namespace

LiveMidiInput::LiveMidiInput (OrvelProject& projectToUse, Hooks hooksToUse)
    : project (projectToUse), hooks (std::move (hooksToUse))
{
}

void LiveMidiInput::showStatus (const juce::String& text) const
{
    if (hooks.showStatus != nullptr)
        hooks.showStatus (text);
}

// Compares addresses only and never dereferences the argument, so it can be asked about a pointer
// whose node may already be gone.
bool LiveMidiInput::isProjectNode (const CompositionNode* node) const
{
    if (node == nullptr)
        return false;
    for (const auto& n : project.getNodes())
        if (n.get() == node)
            return true;
    return false;
}

//==============================================================================
void LiveMidiInput::handleMidiNote (int note, bool isNoteOn, int channel, const juce::String& deviceId, float velocity)
{
    // A bad note number, channel or non-finite velocity drops the event before anything has seen
    // it. The finite test has to come before the clamp, because limiting a NaN does not give a
    // usable number.
    if (! isLiveMidiDataByte (note) || ! isLiveMidiChannel (channel) || ! std::isfinite (velocity))
        return;
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    project.notifyActivityStarted();

    if (modulation != nullptr)
        modulation->processLiveNote (note, isNoteOn, velocity);

    // Recording comes before routing, so when this note starts the transport, the transport is
    // started before the note is sent on.
    if (recordArmed)
        recordLiveNote (note, isNoteOn, velocity);

    // One matching input node is enough to rule out the selected node, even if takeLiveNote then
    // returns no event and nothing sounds.
    if (! anyMidiInputMatches (channel, deviceId))
    {
        playSelectedNode (note, isNoteOn, velocity);
        return;
    }

    const juce::ScopedLock graphLock (project.getGraphLock());
    // Every matching input node gets the note, so two nodes accepting the same channel and device
    // both send it on. An empty result from takeLiveNote means that node contributes nothing.
    for (const auto& node : project.getNodes())
        if (auto* input = dynamic_cast<MidiInputNode*> (node.get()); input != nullptr && inputNodeMatches (*input, channel, deviceId))
            if (const auto event = input->takeLiveNote (note, velocity, channel, isNoteOn))
                project.routeNoteEvent (input, *event, -1, 0);
}

void LiveMidiInput::handleMidiController (int number, int value, int channel, const juce::String& deviceId)
{
    if (! isLiveMidiDataByte (number) || ! isLiveMidiDataByte (value) || ! isLiveMidiChannel (channel))
        return;
    project.notifyActivityStarted();

    if (modulation != nullptr)
        modulation->processLiveController (number, value, channel);

    // A controller that MIDI learn reports as handled ends here and never reaches the graph,
    // though the modulation input has already received it.
    if (midiLearn != nullptr && midiLearn->handleController (number, value, channel))
        return;

    const auto message = juce::MidiMessage::controllerEvent (channel, number, value);
    sendToInputsOrSelectedNode (message, channel, deviceId);
}

void LiveMidiInput::handleMidiPitchWheel (int value, int channel, const juce::String& deviceId)
{
    if (! isLiveMidiChannel (channel))
        return;
    // Pitch wheel values are 14-bit with 8192 as the centre. Values outside the range are pulled
    // to the nearest end, unlike controllers, which are dropped.
    value = juce::jlimit (0, 16383, value);
    project.notifyActivityStarted();

    if (modulation != nullptr)
        modulation->processLivePitchWheel (value, channel);

    const auto message = juce::MidiMessage::pitchWheel (channel, value);
    sendToInputsOrSelectedNode (message, channel, deviceId);
}

void LiveMidiInput::handleMidiChannelPressure (int value, int channel, const juce::String& deviceId)
{
    if (! isLiveMidiChannel (channel))
        return;
    value = juce::jlimit (0, 127, value);
    project.notifyActivityStarted();

    if (modulation != nullptr)
        modulation->processLiveChannelPressure (value, channel);

    // Pressure has no selected-node fallback: without a matching MIDI Input node it only
    // modulates.
    if (anyMidiInputMatches (channel, deviceId))
        routeFromMidiInputs (juce::MidiMessage::channelPressureChange (channel, value), deviceId);
}

void LiveMidiInput::sendToInputsOrSelectedNode (const juce::MidiMessage& message, int channel, const juce::String& deviceId)
{
    if (anyMidiInputMatches (channel, deviceId))
    {
        routeFromMidiInputs (message, deviceId);
        return;
    }

    // Only a Plugin node can take a raw message as the selected node; with another type selected,
    // or nothing, the message ends here.
    const juce::ScopedLock graphLock (project.getGraphLock());
    if (auto* plugin = dynamic_cast<PluginNode*> (hooks.selectedNode != nullptr ? hooks.selectedNode() : nullptr))
        plugin->injectMidiMessage (message);
}

void LiveMidiInput::handleOscValue (const juce::String& address, float value)
{
    if (modulation != nullptr)
        modulation->processOscValue (address, value);
}

//==============================================================================
bool LiveMidiInput::anyMidiInputMatches (int channel, const juce::String& deviceId)
{
    for (const auto& node : project.getNodes())
        if (inputNodeMatches (*node, channel, deviceId))
            return true;
    return false;
}

bool LiveMidiInput::inputNodeMatches (const CompositionNode& node, int channel, const juce::String& deviceId)
{
    // The cast yields null for every other node type, so callers can pass any project node without
    // testing its type first.
    auto* input = dynamic_cast<const MidiInputNode*> (&node);
    return input != nullptr && input->acceptsMessage (channel, deviceId, presentPortsFor (deviceId));
}

const juce::Array<juce::MidiDeviceInfo>& LiveMidiInput::presentPortsFor (const juce::String& deviceId)
{
    // Without a port list function or a device identifier there is nothing to look up, so the
    // current array is returned untouched; it is empty until a first read.
    if (inputPortList == nullptr || deviceId.isEmpty())
        return presentPorts;
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    const bool known = std::any_of (presentPorts.begin(), presentPorts.end(),
                                    [&] (const juce::MidiDeviceInfo& port) { return port.identifier == deviceId; });
    // A port missing from the cached list forces a read at once; a known one is served from the
    // cache for up to 2000 ms. After a read at 10000, a message at 11500 uses the cache and one at
    // 12500 reads again. A port that stays missing causes a read on every call, and this runs once
    // per MIDI Input node tested.
    if (! known || portsReadAtMs < 0.0 || nowMs - portsReadAtMs > portListMaxAgeMs)
    {
        presentPorts = inputPortList();
        portsReadAtMs = nowMs;
    }
    return presentPorts;
}

void LiveMidiInput::routeFromMidiInputs (const juce::MidiMessage& message, const juce::String& deviceId)
{
    const juce::ScopedLock graphLock (project.getGraphLock());
    for (const auto& node : project.getNodes())
    {
        auto* input = dynamic_cast<MidiInputNode*> (node.get());
        if (input == nullptr || ! inputNodeMatches (*input, message.getChannel(), deviceId))
            continue;
        // The message goes to the nodes connected to the input's outputs, not to the input node
        // itself. A connection whose target is not found is skipped.
        for (const auto& connection : input->getOutputs())
            if (auto* target = project.findNode (connection.targetId))
                project.routeMidiMessage (target, message, 0);
    }
}

void LiveMidiInput::playSelectedNode (int note, bool isNoteOn, float velocity)
{
    auto* node = hooks.selectedNode != nullptr ? hooks.selectedNode() : nullptr;
    // The selection comes from the window, so it is checked against the project before the node is
    // used.
    if (node == nullptr || ! isProjectNode (node))
        return;

    const auto event = NoteEvent::live (note, velocity, 1, isNoteOn);
    const juce::ScopedLock graphLock (project.getGraphLock());
    // A plugin receives the note directly, while a Pattern, Rhythm or Generator has it routed as
    // an event coming from that node. Other node types ignore live notes.
    if (auto* plugin = dynamic_cast<PluginNode*> (node))
        plugin->receiveNoteEvent (event);
    else if (dynamic_cast<Pattern*> (node) != nullptr || dynamic_cast<Rhythm*> (node) != nullptr
             || dynamic_cast<Generator*> (node) != nullptr)
        project.routeNoteEvent (node, event, -1, 0);
}

//==============================================================================
void LiveMidiInput::recordLiveNote (int note, bool isNoteOn, float velocity)
{
    // The first note-on while stopped rewinds and starts the transport. A note-off never does, so
    // releasing a key after stopping cannot restart playback.
    if (isNoteOn && ! project.isPlaying())
    {
        project.returnToStart();
        if (countInEnabled)
            project.playWithCountIn (countInBeats);
        else
            project.play();
    }

    if (! project.isPlaying())
        return;

    // During a count-in the clock's beats are negative: nothing is recorded then.
    const double beat = project.getClock().getBeat();
    if (beat < 0.0)
        return;

    // The note-on only stores the start; nothing reaches the target until the key is released,
    // because the length is unknown before that.
    if (isNoteOn)
        pendingRecordedNotes.push_back ({ note, velocity, beat });
    else
        finishPendingNote (note, beat);
}

void LiveMidiInput::finishPendingNote (int pitch, double endBeat)
{
    // Equal pitches finish first in, first out.
    const auto it = std::find_if (pendingRecordedNotes.begin(), pendingRecordedNotes.end(),
                                  [pitch] (const PendingNote& p) { return p.pitch == pitch; });
    // A note-off without a stored start is ignored. For example, a key pressed at beat -1.5 of the
    // count-in and released at 0.5 was never stored, so it records nothing.
    if (it == pendingRecordedNotes.end())
        return;

    const auto pending = *it;
    // The entry is removed before the target is checked, so a vanished target does not leave stale
    // entries that a later note-off could match.
    pendingRecordedNotes.erase (it);

    if (! isProjectNode (recordTarget))
        return;

    // A release at or before the start beat gets the minimum length: start 3.5 and end 3.5 give
    // 0.25, and so do start 15.5 and end 0.5 after the clock has moved back. Start 2.0 and end 3.5
    // give 1.5. A Rhythm takes only the start, so the length does not matter there.
    const double length = endBeat - pending.startBeat;
    const double duration = length > 0.0 ? length : minimumRecordedLength;
    if (auto* pattern = dynamic_cast<Pattern*> (recordTarget))
        pattern->recordNote (pending.pitch, pending.velocity, pending.startBeat, duration);
    else if (auto* rhythm = dynamic_cast<Rhythm*> (recordTarget))
        rhythm->recordHit (pending.pitch, pending.velocity, pending.startBeat);
}

void LiveMidiInput::armRecord (CompositionNode* node)
{
    if (node == nullptr)
        return;

    // Called before the recording state changes, so the hook runs while the previous target is
    // still set.
    if (hooks.markProjectModified != nullptr)
        hooks.markProjectModified();
    recordArmed = true;
    recordTarget = node;
    pendingRecordedNotes.clear();
    showStatus ("Record armed: " + node->name);
}

void LiveMidiInput::disarmRecord()
{
    // Read before the pointer is cleared, because the hook should run only if there was something
    // to disarm.
    const bool hadTarget = recordTarget != nullptr;
    recordArmed = false;
    recordTarget = nullptr;
    pendingRecordedNotes.clear();
    if (hadTarget && hooks.markProjectModified != nullptr)
        hooks.markProjectModified();
    showStatus ("Record disarmed");
}

void LiveMidiInput::forgetNode (const CompositionNode* node)
{
    // Compares addresses only; a node that is not the target leaves an armed recording untouched.
    if (node != nullptr && node == recordTarget)
        disarmRecord();
}

void LiveMidiInput::forgetAllNodes() noexcept
{
    recordArmed = false;
    recordTarget = nullptr;
    pendingRecordedNotes.clear();
}

void LiveMidiInput::toggleCountIn()
{
    countInEnabled = ! countInEnabled;
    if (onCountInChanged != nullptr)
        onCountInChanged();
    // The text states 4 beats literally, so a change to countInBeats has to be made here too.
    showStatus (countInEnabled ? "Count-in: on (4-beat pre-roll before recording)"
                               : "Count-in: off (recording starts immediately)");
}

void LiveMidiInput::startPlayback()
{
    if (recordArmed && countInEnabled)
        project.playWithCountIn (countInBeats);
    else
        project.play();
}

//==============================================================================
void LiveMidiInput::panic()
{
    // The transport stops before the plugins are reset, so that playback does not go on feeding
    // them notes afterwards.
    if (project.isPlaying())
        project.stop();

    {
        // The inner block ends the graph lock before the output device is written to, so the 32
        // messages below do not hold up other users of the graph.
        const juce::ScopedLock graphLock (project.getGraphLock());
        for (const auto& node : project.getNodes())
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
                plugin->reset();
    }

    if (midiOutput != nullptr)
        for (int channel = 1; channel <= 16; ++channel)
        {
            midiOutput->sendMessageNow (juce::MidiMessage::allNotesOff (channel));
            midiOutput->sendMessageNow (juce::MidiMessage::allSoundOff (channel));
        }

    ORVEL_LOG_INFO ("Panic");
    showStatus ("Panic  -  transport stopped, all notes off");
}

} // namespace orvel
