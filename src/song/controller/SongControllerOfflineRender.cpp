// Offline renders of the song: the song starts from its first beat and plays once through, with
// what its automation says, while the live state around it (the loop, the overrides Touch and
// Latch writing left, the recorders) waits unchanged for live playback.

#include "song/controller/SongControllerImpl.h"

#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "song/automation/SongBridgeProject.h"
#include "song/controller/SongControllerProject.h"

namespace orvel::song
{

//==============================================================================
juce::String SongController::getPlaybackProblem() const { return impl->getPlaybackProblem(); }
juce::StringArray SongController::getSilentPartNames() const { return impl->getSilentPartNames(); }
void SongController::beginOfflineRender() { impl->beginOfflineRender(); }
void SongController::endOfflineRender() { impl->endOfflineRender(); }
bool SongController::isRenderingOffline() const { return impl->renderingOffline; }

//==============================================================================
void SongController::Impl::beginOfflineRender()
{
    if (renderingOffline)
        return;
    renderingOffline = true;
    pendingPlaybackStart = false;

    // A held or gliding value would play over the lane it was written into.
    parameterBridge->suspendLiveOverrides();

    // Once from start to end: the render runs on past the end into the tail.
    applyLoopToTransport();
    if (auto* edit = bridgeProject->getEdit())
        edit->getTransport().setLooping (false);

    for (auto& [partId, plugin] : partPlaybackPlugins)
        plugin->requestChase();

    startingPlayback = true;
    project->playHostAligned (0.0);
    startingPlayback = false;
}

void SongController::Impl::endOfflineRender()
{
    if (! renderingOffline)
        return;
    renderingOffline = false;
    applyLoopToTransport();
    parameterBridge->resumeLiveOverrides();
}

} // namespace orvel::song
