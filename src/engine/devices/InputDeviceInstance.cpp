/*
 * Connects a device name to the routing kept in the context's edit, holding no targets of its own:
 * each routing call works through a temporary EditInputDevices. The device is looked up by name on
 * each request, so the answer can change between calls. Setting a target needs an available device
 * and an existing track, while removing one needs just a stored entry, so routing to an absent
 * device can still be undone.
 */
#include "engine/devices/InputDeviceInstance.h"

#include "engine/model/AudioTrack.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/Engine.h"

namespace orvel::engine
{

InputDeviceInstance::InputDeviceInstance (EditPlaybackContext& c, const juce::String& name) : context (c), deviceName (name) {}

WaveInputDevice* InputDeviceInstance::getInputDevice() const
{
    return context.getEdit().getEngine().getDeviceManager().findWaveInputDeviceForName (deviceName);
}

juce::Result InputDeviceInstance::setTarget (EditItemID trackID, bool moveToTrack, juce::UndoManager* um, int)
{
    auto& edit = context.getEdit();
    if (getInputDevice() == nullptr)
        return juce::Result::fail ("The input device '" + deviceName + "' is not available");
    if (! trackID.isValid() || edit.findTrackForID (trackID) == nullptr)
        return juce::Result::fail ("No track with id '" + trackID.toString() + "' in this edit");

    EditInputDevices (edit).addTarget (deviceName, trackID, moveToTrack, um);
    return juce::Result::ok();
}

juce::Result InputDeviceInstance::removeTarget (EditItemID trackID, juce::UndoManager* um)
{
    EditInputDevices inputs (context.getEdit());
    // The removal below returns nothing, so a missing target has to be detected here to be
    // reported.
    if (! inputs.getTargetsFor (deviceName).contains (trackID))
        return juce::Result::fail ("The input device '" + deviceName + "' does not feed track '" + trackID.toString() + "'");
    inputs.removeTarget (deviceName, trackID, um);
    return juce::Result::ok();
}

juce::Array<EditItemID> InputDeviceInstance::getTargets() const
{
    return EditInputDevices (context.getEdit()).getTargetsFor (deviceName);
}

} // namespace orvel::engine
