#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel
{

class AudioRecorder;
class AudioRecordingSession;
class LiveMidiInput;
class MidiCCBindingManager;
class MidiInputManager;
class OscService;
class QwertyKeyboardStrip;

/** The window's inputs: the OSC service, the MIDI inputs and their learned bindings, the live
    input that plays what arrives into the selected node, the computer keyboard's strip and the
    audio recording. The window makes each at its step of the start-up; this holds them, joins
    the live input to the MIDI and OSC inputs and takes them down in order. */
class InputOwners
{
public:
    InputOwners();
    ~InputOwners();

    /** The live input hears the MIDI inputs and the OSC service. */
    void connectLiveInput();
    /** Everything but the OSC service, which outlives the project (its OSC nodes leave its
        listener list as they go); the audio recorder goes with this object. */
    void destroyAllButOsc();

    std::unique_ptr<OscService> oscService;
    std::unique_ptr<MidiInputManager> midiInputManager;
    std::unique_ptr<MidiCCBindingManager> midiLearnManager;
    std::unique_ptr<LiveMidiInput> liveInput;
    std::unique_ptr<QwertyKeyboardStrip> qwertyStrip;
    std::unique_ptr<AudioRecordingSession> audioRecording;
    std::unique_ptr<AudioRecorder> audioRecorder;

    JUCE_DECLARE_NON_COPYABLE (InputOwners)
};

} // namespace orvel
