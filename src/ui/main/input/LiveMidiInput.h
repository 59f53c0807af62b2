#pragma once

#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"

#include <functional>
#include <vector>

namespace orvel
{

class CompositionNode;
class LiveModulationInput;
class MidiCCBindingManager;
class MidiOutputDevice;
class OrvelProject;

/** The main window's side of live input: what a played note, controller, pitch-wheel or
    pressure message does in the open project, MIDI recording into a Pattern or Rhythm node, and
    the panic command.

    A live event goes to the modulation matrix first. Notes then feed an armed recording and play
    from every MIDI Input node whose channel and device filters match, or, when none matches, from
    the node selected on the canvas. Controllers are offered to MIDI learn before anything else.
    Every delivery into the graph runs with the project's graph lock held for its whole length,
    so the clock thread never sees a half-routed event. Message thread only. */
class LiveMidiInput : public MidiInputManager::Listener,
                      public OscService::Listener
{
public:
    /** What the main window provides: the canvas's primary selected node, the status line and
        the undo snapshot. Any of them may be left empty. */
    struct Hooks
    {
        std::function<CompositionNode*()> selectedNode;
        std::function<void (const juce::String&)> showStatus;
        std::function<void()> markProjectModified;
    };

    struct PendingNote
    {
        int pitch = 0;
        float velocity = 0.0f;
        double startBeat = 0.0;
    };

    static constexpr double countInBeats = 4.0;
    static constexpr double minimumRecordedLength = 0.25;

    LiveMidiInput (OrvelProject& project, Hooks hooks);

    /** The modulation matrix's live inputs; null (the default) for none. */
    void setModulationInput (LiveModulationInput* input) noexcept { modulation = input; }
    /** MIDI learn; null for none. */
    void setMidiLearn (MidiCCBindingManager* manager) noexcept { midiLearn = manager; }
    /** The MIDI input ports present (the input manager's list), by which a MIDI Input node finds
        its chosen port again after the system renumbered it; empty (the default): identifiers
        are compared as stored. */
    void setInputPortList (std::function<juce::Array<juce::MidiDeviceInfo>()> list) { inputPortList = std::move (list); portsReadAtMs = -1.0; }

    /** The window's MIDI output device, which panic silences; null for none. */
    void setMidiOutput (MidiOutputDevice* device) noexcept { midiOutput = device; }

    //==============================================================================
    void handleMidiNote (int note, bool isNoteOn, int channel, const juce::String& deviceId, float velocity) override;
    void handleMidiController (int number, int value, int channel, const juce::String& deviceId) override;
    void handleMidiPitchWheel (int value, int channel, const juce::String& deviceId) override;
    void handleMidiChannelPressure (int value, int channel, const juce::String& deviceId) override;
    void handleOscValue (const juce::String& address, float value) override;

    //==============================================================================
    // MIDI recording
    /** Arms recording into a Pattern or Rhythm node (an undo snapshot first); arming again
        replaces the target and drops pending notes. Null does nothing. */
    void armRecord (CompositionNode* node);
    /** Drops pending notes; a snapshot when there was a target. */
    void disarmRecord();
    /** Disarms when the node is the recording target (it is about to be deleted or replaced). */
    void forgetNode (const CompositionNode* node);
    /** Forgets the target and pending notes quietly: the project's nodes are being replaced
        (a load or an undo step), so no snapshot is taken. */
    void forgetAllNodes() noexcept;

    void toggleCountIn();
    void setCountInEnabled (bool enabled) noexcept { countInEnabled = enabled; }
    bool isCountInEnabled() const noexcept { return countInEnabled; }
    /** Called after toggleCountIn changed the setting, to store it with the preferences. */
    std::function<void()> onCountInChanged;

    /** Plays from the start, with a count-in while recording is armed and count-in is on. */
    void startPlayback();

    bool isRecordArmed() const noexcept { return recordArmed; }
    CompositionNode* getRecordTarget() const noexcept { return recordTarget; }
    const std::vector<PendingNote>& getPendingNotes() const noexcept { return pendingRecordedNotes; }

    //==============================================================================
    /** Stops the transport, resets every Plugin node and sends all-notes-off then
        all-sound-off on the 16 channels of the MIDI output device. */
    void panic();

private:
    bool anyMidiInputMatches (int channel, const juce::String& deviceId);
    bool inputNodeMatches (const CompositionNode& node, int channel, const juce::String& deviceId);
    /** The ports present, read again when the message's port is not among them or the list is
        older than portListMaxAgeMs. */
    const juce::Array<juce::MidiDeviceInfo>& presentPortsFor (const juce::String& deviceId);
    void playSelectedNode (int note, bool isNoteOn, float velocity);
    void routeFromMidiInputs (const juce::MidiMessage& message, const juce::String& deviceId);
    /** A controller or pitch wheel: to the matching MIDI Input nodes, else to the selected
        Plugin node. */
    void sendToInputsOrSelectedNode (const juce::MidiMessage& message, int channel, const juce::String& deviceId);
    void recordLiveNote (int note, bool isNoteOn, float velocity);
    void finishPendingNote (int pitch, double endBeat);
    bool isProjectNode (const CompositionNode* node) const;
    void showStatus (const juce::String& text) const;

    static constexpr double portListMaxAgeMs = 2000.0;

    OrvelProject& project;
    Hooks hooks;
    std::function<juce::Array<juce::MidiDeviceInfo>()> inputPortList;
    juce::Array<juce::MidiDeviceInfo> presentPorts;
    double portsReadAtMs = -1.0;
    LiveModulationInput* modulation = nullptr;
    MidiCCBindingManager* midiLearn = nullptr;
    MidiOutputDevice* midiOutput = nullptr;

    bool recordArmed = false;
    bool countInEnabled = false;
    CompositionNode* recordTarget = nullptr;
    std::vector<PendingNote> pendingRecordedNotes;

    JUCE_DECLARE_NON_COPYABLE (LiveMidiInput)
};

} // namespace orvel
