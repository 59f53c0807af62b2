/*
 * Checks how the group of input objects is joined up and taken down. The fixture builds the
 * members by hand and leaves the live input unjoined, so notes played on the MIDI manager's
 * keyboard state reach the note log only after connectLiveInput(). Taking the group down must then
 * clear the parts tied to the project and the MIDI inputs while the OSC service and the audio
 * recorder stay.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "audio/AudioRecorder.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"
#include "core/project/OrvelProject.h"
#include "core/seams/LiveModulationInput.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/InputOwners.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/input/QwertyKeyboardStrip.h"

#include <gtest/gtest.h>

namespace orvel::test::inputOwnersTest
{
namespace
{

/** No MIDI input devices at all. */
struct NoDevices final : MidiInputManager::DeviceSource
{
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }
};

/** The live notes the live input hands on. */
struct NoteLog final : LiveModulationInput
{
    // The velocity is left out, so the lines compare by pitch and direction alone.
    void processLiveNote (int note, bool isNoteOn, float) override { lines.add (juce::String (note) + (isNoteOn ? " on" : " off")); }
    void processLiveController (int, int, int) override {}
    void processLivePitchWheel (int, int) override {}
    void processLiveChannelPressure (int, int) override {}
    void processOscValue (const juce::String&, float) override {}
    juce::StringArray lines;
};

// The live input keeps a pointer to notes and a reference to the project, so inputs is declared
// last and is destroyed before both.
struct InputOwnersFixture : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    TempFolder settings;
    NoteLog notes;
    InputOwners inputs;

    InputOwnersFixture()
    {
        inputs.oscService = std::make_unique<OscService>();
        inputs.midiInputManager = std::make_unique<MidiInputManager> (settings.get().getChildFile ("midi_settings.xml"),
                                                                      std::make_unique<NoDevices>());
        inputs.midiLearnManager = std::make_unique<MidiCCBindingManager>();
        // No hook is set: the live input runs here without a selection or status callback.
        inputs.liveInput = std::make_unique<LiveMidiInput> (*project, LiveMidiInput::Hooks {});
        inputs.liveInput->setModulationInput (&notes);
        // The strip takes a reference to the MIDI manager, so the manager has to exist first.
        inputs.qwertyStrip = std::make_unique<QwertyKeyboardStrip> (*inputs.midiInputManager);
        inputs.audioRecording = std::make_unique<AudioRecordingSession> (*project, AudioRecordingSession::Hooks {});
        inputs.audioRecorder = std::make_unique<AudioRecorder>();
    }
};

TEST_F (InputOwnersFixture, TheJoinedLiveInputHearsTheMidiInputsUntilItIsTakenDown)
{
    // This reference points into the MIDI manager and must not be used once destroyAllButOsc() has
    // run.
    auto& keys = inputs.midiInputManager->getKeyboardState();
    keys.noteOn (1, 60, 1.0f);
    EXPECT_TRUE (notes.lines.isEmpty()) << "not joined yet";
    // Released before joining, so no key is still held when the live input starts to listen.
    keys.noteOff (1, 60, 0.0f);

    inputs.connectLiveInput();
    keys.noteOn (1, 62, 1.0f);
    keys.noteOff (1, 62, 0.0f);
    // The full list is compared: note 60, played before joining, must not be delivered late.
    EXPECT_EQ (notes.lines, juce::StringArray ({ "62 on", "62 off" }));

    inputs.destroyAllButOsc();
    EXPECT_EQ (inputs.liveInput, nullptr);
    EXPECT_EQ (inputs.midiInputManager, nullptr);
    EXPECT_EQ (inputs.midiLearnManager, nullptr);
    EXPECT_EQ (inputs.qwertyStrip, nullptr);
    EXPECT_EQ (inputs.audioRecording, nullptr);
    EXPECT_NE (inputs.oscService, nullptr) << "the OSC service outlives the project, whose OSC nodes leave it as they go";
    EXPECT_NE (inputs.audioRecorder, nullptr) << "the recorder goes with the owners, after the device lets go of it";
}

} // namespace
} // namespace orvel::test::inputOwnersTest
