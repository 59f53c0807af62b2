// The isolated Waveform render of a native render job: a Waveform node has no player plug-in, so
// its enabled lanes become wave clips on tracks of the private edit (speed, stretch mode,
// direction, region or loop and gain as live playback plays them) and the engine renders that
// edit into the job's source file, which the block loop then reads back.

#include "composition/nodes/samples/Waveform.h"
#include "engine/Engine.h"
#include "engine/media/AudioFileManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/playback/RenderTask.h"
#include "engine/playback/ScopedRenderStatus.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/playback/SongNativeAudioJobState.h"

#include <cmath>

namespace orvel::song
{
namespace NativeWaveformDetail
{
// Serves both as the level for a gain of zero or less and as the floor for very small gains.
constexpr float silentDb = -100.0f;

bool isPositiveFinite (double v) { return std::isfinite (v) && v > 0.0; }
} // namespace NativeWaveformDetail

// Only prepares the render: the clips are laid out and the task is created, but not run here. The
// endpoint must be a Waveform, as the reference cast throws otherwise. The lane and region checks
// sit inside the lane loop, so they are made only for enabled lanes.
bool SongNativeAudioJob::State::setUpWaveformRender()
{
    auto& node = dynamic_cast<Waveform&> (*endpoint);
    const auto file = node.sample.storedFile;
    const double length = node.sample.length.load();
    const double lengthInSeconds = node.sample.lengthInSeconds;
    if (file == juce::File() || ! file.existsAsFile() || ! NativeWaveformDetail::isPositiveFinite (lengthInSeconds) || ! NativeWaveformDetail::isPositiveFinite (length))
        return fail (CompileStatus::failed, "The captured waveform sample is missing or invalid");

    // The fit is the speed at which the sample fills its length in beats at the job's tempo. A
    // sample of 4 beats that lasts 3 s should last 2 s at 120 bpm, so fit is 1.5.
    const double duration = recipe.lengthBeats * 60.0 / options.tempo;
    const double fit = lengthInSeconds / (length * 60.0 / options.tempo);

    for (int index = 0; index < Waveform::numLanes; ++index)
    {
        const auto& lane = node.getLane (index);
        if (! lane.enabled.load())
            continue;

        // The lane's own ratio multiplies the fit: a ratio of 2 with a fit of 1.5 plays at 3.0.
        const double speed = (double) lane.speedRatio.load() * fit;
        const float gainScale = lane.gainScale.load();
        if (! NativeWaveformDetail::isPositiveFinite (speed) || ! std::isfinite (gainScale))
            return fail (CompileStatus::failed, "A captured waveform lane has invalid playback settings");

        // Each lane gets its own track, because its gain is set on that track's volume plug-in.
        auto* track = edit->insertNewAudioTrack();
        auto* clip = track != nullptr ? track->insertWaveClip ("Committed waveform", file, { 0.0, duration }, false) : nullptr;
        if (clip == nullptr)
            return fail (CompileStatus::failed, "Could not create the isolated waveform clip");

        // The speed already holds the tempo fit, so automatic tempo has to stay off or the tempo
        // would count twice.
        clip->setSpeedRatio (speed);
        clip->setAutoTempo (false);
        clip->setAutoPitch (false);
        clip->setTimeStretchMode (node.timeStretchMode == 1 ? engine::WaveAudioClip::stretchSoundTouchBetter
                                                            : engine::WaveAudioClip::stretchNone);
        clip->setUsesProxy (false);
        clip->setIsReversed (lane.direction.load() == 1);
        engine.getAudioFileManager().checkFileForChanges (file);

        // The region is where the sample's trim and its loop overlap, in beats. A trim of 1 to 4
        // with a loop of 2 to 3 gives 2 to 3; no overlap is a failure.
        const double start = std::max (node.sampleStart.load(), node.loopStart.load());
        const double end = std::min (node.getEffectiveSampleEnd(), node.getEffectiveLoopEnd());
        if (! std::isfinite (start) || ! std::isfinite (end) || start < 0.0 || start >= end || end > length)
            return fail (CompileStatus::failed, "The captured waveform loop region is invalid");
        // Turns sample beats into seconds as heard after the speed change. In the example above, 3
        // s over 4 beats at speed 1.5 gives 0.5 s per beat.
        const double secondsPerBeat = (lengthInSeconds / length) / speed;

        // A looping lane repeats the region for the whole duration. Otherwise the region plays
        // once from its start and is cut at the end of the render.
        if (lane.looping.load())
        {
            clip->setLoopRange ({ start * secondsPerBeat, end * secondsPerBeat });
            clip->setLength (duration);
        }
        else
        {
            clip->setLoopRange ({});
            clip->setOffset (start * secondsPerBeat);
            clip->setLength (std::min ((end - start) * secondsPerBeat, duration));
        }

        // A gain of 0.5 becomes about -6 dB. Zero is handled apart because its logarithm is not
        // finite.
        const float db = gainScale > 0.0f ? std::max (NativeWaveformDetail::silentDb, 20.0f * std::log10 (gainScale)) : NativeWaveformDetail::silentDb;
        if (auto* volume = track->getPluginList().getVolumePlugin())
            volume->setVolumeDb (db);
    }

    // Held in the job state, not in a local, so that it lasts beyond this call together with the
    // task.
    renderState = std::make_unique<engine::ScopedRenderStatus> (*edit);
    engine::RenderTask::Parameters parameters;
    parameters.destFile = sourceFile;
    parameters.time = { 0.0, duration };
    parameters.sampleRate = sampleRate;
    parameters.blockSize = blockFrames;
    parameters.numChannels = 2;
    parameters.checkEditHoldsAudio = false;
    waveformTask = std::make_unique<engine::RenderTask> ("Commit Song waveform", *edit, parameters);
    return true;
}

} // namespace orvel::song
