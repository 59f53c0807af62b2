#pragma once

#include "engine/model/EditItemID.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvel::engine
{

class EditPlaybackContext;
class WaveInputDevice;

/** A wave input device in one playback context: the tracks it feeds. The targets are kept in
    the edit (EditInputDevices), so they survive the context; a target track hears the input
    before its plug-ins while the device is enabled and its monitor mode is on. Message thread. */
class InputDeviceInstance
{
public:
    InputDeviceInstance (EditPlaybackContext&, const juce::String& deviceName);

    const juce::String& getDeviceName() const noexcept { return deviceName; }
    /** The device, or none while the open audio device has no input of that name. */
    WaveInputDevice* getInputDevice() const;
    EditPlaybackContext& getContext() const noexcept { return context; }

    /** Feeds the track with this input; with moveToTrack the input leaves its other tracks.
        The index (a recording slot) is not used. An error names the reason. */
    juce::Result setTarget (EditItemID trackID, bool moveToTrack, juce::UndoManager*, int index = -1);
    juce::Result removeTarget (EditItemID trackID, juce::UndoManager*);
    juce::Array<EditItemID> getTargets() const;

private:
    EditPlaybackContext& context;
    juce::String deviceName;

    JUCE_DECLARE_NON_COPYABLE (InputDeviceInstance)
};

} // namespace orvel::engine
