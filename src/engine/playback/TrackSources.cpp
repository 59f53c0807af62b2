/*
 * Gathers a track's clips and targeting input devices once, then mixes them into the track buffer
 * block by block. Clips are read by edit time, inputs by their offset in the current device
 * callback.
 */
#include "engine/playback/TrackSources.h"

#include "engine/model/AudioTrack.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/Engine.h"

namespace orvel::engine
{

// Appends without clearing, so a second call on the same object would make every source sound
// twice.
void TrackSources::prepare (Edit& edit, AudioTrack& track, double sampleRate, bool isRendering)
{
    for (auto* clip : track.getClipList())
        clips.push_back ({ clip, &clip->preparePlayable (sampleRate, isRendering) });

    // Leaves devices null and inputs empty, which makes addTo() stop after the clips.
    if (isRendering)
        return;

    devices = &edit.getEngine().getDeviceManager();
    for (const auto& target : EditInputDevices (edit).getTargets())
        if (target.trackID == track.getItemID())
            if (auto* device = devices->findWaveInputDeviceForName (target.deviceName))
                inputs.push_back (device);
}

void TrackSources::addTo (juce::AudioBuffer<float>& dest, int numSamples, double editStart, double editEnd, bool isPlaying,
                          int deviceStartSample) const noexcept
{
    if (isPlaying)
        for (const auto& c : clips)
            c.clip->renderInto (*c.slot, dest, numSamples, editStart, editEnd);

    if (inputs.empty() || devices == nullptr)
        return;

    const auto* channels = devices->getCallbackInputs();
    const int numChannels = devices->getNumCallbackInputs();
    if (channels == nullptr)
        return;

    // Enabled and monitor states are read for each block, so switching them needs no new plan.
    for (const auto& device : inputs)
    {
        if (! device->isEnabled() || device->getMonitorMode() != WaveInputDevice::MonitorMode::on)
            continue;
        // Device channel c goes to buffer channel c, and channels beyond either side are dropped.
        // A block starting at sample 128 of the callback reads from offset 128 but writes from 0.
        for (int c = 0; c < device->getNumChannels() && c < dest.getNumChannels(); ++c)
        {
            const int index = device->getCallbackIndex (c);
            if (index >= 0 && index < numChannels && channels[index] != nullptr)
                dest.addFrom (c, 0, channels[index] + deviceStartSample, numSamples);
        }
    }
}

} // namespace orvel::engine
