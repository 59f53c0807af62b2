#pragma once

#include "engine/model/WaveAudioClip.h"
#include "engine/devices/WaveInputDevice.h"

#include <vector>

namespace orvel::engine
{

class AudioTrack;
class DeviceManager;
class Edit;

/** What a track plays before its plug-ins in a render plan: its wave clips (while the
    transport plays) and the input devices that target it (while enabled and monitored; live
    contexts only, offline renders hear no inputs). Built on the message thread at compile
    time; read by the rendering thread without locking or allocating. */
class TrackSources
{
public:
    /** Collects the track's clips and inputs. Clips get their playable audio for the rate:
        offline renders wait for it, live plans ask for it in the background. */
    void prepare (Edit&, AudioTrack&, double sampleRate, bool isRendering);

    bool isEmpty() const noexcept { return clips.empty() && inputs.empty(); }

    /** Adds the sources into dest for one block; deviceStartSample is the block's offset in
        the device callback (for the input channels). */
    void addTo (juce::AudioBuffer<float>& dest, int numSamples, double editStart, double editEnd, bool isPlaying,
                int deviceStartSample) const noexcept;

private:
    struct Clip
    {
        WaveAudioClip::Ptr clip;
        const WaveAudioClip::RateSlot* slot = nullptr;
    };

    std::vector<Clip> clips;
    std::vector<WaveInputDevice::Ptr> inputs;
    const DeviceManager* devices = nullptr;
};

} // namespace orvel::engine
