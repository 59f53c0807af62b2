/*
 * Registers one live input as listener on both the MIDI manager and the OSC service, and on
 * teardown removes it from both before destroying it, so neither is left calling a deleted object.
 */
#include "ui/main/input/InputOwners.h"

#include "audio/AudioRecorder.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/input/QwertyKeyboardStrip.h"

namespace orvel
{

InputOwners::InputOwners() = default;
InputOwners::~InputOwners() = default;

void InputOwners::connectLiveInput()
{
    midiInputManager->addListener (liveInput.get());
    oscService->addListener (liveInput.get());
}

// Must run after connectLiveInput's objects exist and before the OSC service goes, since it
// dereferences both sources.
void InputOwners::destroyAllButOsc()
{
    midiInputManager->removeListener (liveInput.get());
    oscService->removeListener (liveInput.get());
    audioRecording.reset();
    qwertyStrip.reset();   // releases the notes it holds while the input manager still exists
    liveInput.reset();
    midiLearnManager.reset();
    midiInputManager.reset();
}

} // namespace orvel
