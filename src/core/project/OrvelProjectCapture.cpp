// The recording capture and the scrubber on node tracks: at most one of each per track, placed
// just before the track's last plug-in (after its volume stage, before its meter). While a
// Waveform's scrubber is in place its lane tracks are muted, so only the scrubbed audio sounds.

#include "core/project/OrvelProject.h"

#include "audio/RecordingCapturePlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/TransportControl.h"

namespace orvel
{

namespace
{
template <typename PluginClass>
PluginClass* firstOwnPluginOn (engine::AudioTrack* track)
{
    if (track == nullptr)
        return nullptr;
    for (auto* plugin : track->getPluginList())
        if (auto* found = dynamic_cast<PluginClass*> (plugin))
            return found;
    return nullptr;
}

/** Before the last plug-in of the list, or first when it holds fewer than two. */
int insertionIndexBeforeLast (engine::AudioTrack& track)
{
    const int size = track.getPluginList().size();
    return size < 2 ? 0 : size - 1;
}
} // namespace

//==============================================================================
void OrvelProject::insertRecordingCapture (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    if (track == nullptr || firstOwnPluginOn<RecordingCapturePlugin> (track) != nullptr)
        return;

    if (auto capture = edit->getPluginCache().createNewPlugin (RecordingCapturePlugin::xmlTypeName))
        track->getPluginList().insertPlugin (capture, insertionIndexBeforeLast (*track));
}

RecordingCapturePlugin* OrvelProject::getRecordingCapture (CompositionNode* node) const
{
    return edit != nullptr ? firstOwnPluginOn<RecordingCapturePlugin> (findTrackForNode (node)) : nullptr;
}

void OrvelProject::removeRecordingCapture (CompositionNode* node)
{
    if (auto* capture = getRecordingCapture (node))
        capture->deleteFromParent();
}

//==============================================================================
ScribblePlugin* OrvelProject::getScribblePlugin (CompositionNode* node) const
{
    return edit != nullptr ? firstOwnPluginOn<ScribblePlugin> (findTrackForNode (node)) : nullptr;
}

void OrvelProject::insertScribblePlugin (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    if (track == nullptr || firstOwnPluginOn<ScribblePlugin> (track) != nullptr)
        return;

    auto created = edit->getPluginCache().createNewPlugin (ScribblePlugin::xmlTypeName);
    if (created == nullptr)
        return;
    track->getPluginList().insertPlugin (created, insertionIndexBeforeLast (*track));

    if (auto* scrubber = dynamic_cast<ScribblePlugin*> (created.get()))
    {
        if (auto* waveform = dynamic_cast<Waveform*> (node))
        {
            scrubber->loadFromFile (waveform->sample.storedFile);
            // The lane tracks fall silent while the scrubber plays on the node's own track.
            for (auto* other : edit->getAudioTracks())
                if (other != track && isSampleTrackOf (*other, *node))
                    other->setMute (true);
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (node))
        {
            scrubber->setAudioSnapshot (loadNodeAudioSnapshot (slicer->getSnapshotSlot()));
        }

        const double rate = engine.getDeviceManager().getSampleRate();
        scrubber->prepareCaptureBuffer (rate > 0.0 ? rate : 44100.0);
    }

    if (track->isMuted (false))
    {
        track->setMute (false);
        routeTrackToOutput (track);
    }
    edit->getTransport().ensureContextAllocated (true);
}

void OrvelProject::removeScribblePlugin (CompositionNode* node)
{
    auto* track = edit != nullptr ? findTrackForNode (node) : nullptr;
    auto* scrubber = firstOwnPluginOn<ScribblePlugin> (track);
    if (scrubber == nullptr)
        return;

    scrubber->deleteFromParent();

    if (dynamic_cast<Waveform*> (node) != nullptr)
        for (auto* other : edit->getAudioTracks())
            if (other != track && isSampleTrackOf (*other, *node))
                other->setMute (false);
}

} // namespace orvel
