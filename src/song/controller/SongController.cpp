/*
 * Forwards the application's calls to the implementation object, which holds the document,
 * registry, bridge and playback state. The little logic kept here fills an empty registry on
 * demand, decides when an automation value may be shown, and turns load errors into log lines.
 * Apart from detaching, the methods use the implementation without a null check, so they must not
 * be called once destruction has released it.
 */
#include "song/controller/SongController.h"

#include "base/Logger.h"
#include "song/controller/SongControllerImpl.h"
#include "song/controller/SongControllerProject.h"

namespace orvel::song
{
// Impl gets a reference to a controller whose impl pointer is still empty, so its constructor must
// not call back into the forwarding methods.
SongController::SongController (std::shared_ptr<SongControllerProject> project)
    : impl (std::make_unique<Impl> (*this, std::move (project)))
{
}

SongController::~SongController()
{
    // Detaching needs a live Impl, so it comes before the reset.
    detachSongPlugins();
    impl.reset();
}

void SongController::detachSongPlugins()
{
    // unique_ptr clears itself before it deletes, so a call arriving while Impl is being destroyed
    // finds null here and does nothing.
    if (impl != nullptr)
        impl->detachSongPlugins();
}

SongDocument& SongController::getDocument() noexcept { return impl->document; }

SongParameterRegistry& SongController::getParameterRegistry()
{
    // While a rebuild finds no control to register, each call rebuilds again.
    if (impl->parameterRegistry.getDescriptors().empty())
        refreshLibrary();
    return impl->parameterRegistry;
}

const SongParameterRegistry& SongController::getCurrentParameterRegistry() const noexcept
{
    return impl->parameterRegistry;
}

void SongController::refreshLibrary()
{
    impl->rebuildLibrary();
}

bool SongController::isSongPlaybackEnabled() const { return impl->songPlaybackActive.load(); }

bool SongController::isBusy() const
{
    // A due time of 0 means that no build pass is scheduled.
    return ! impl->pendingBuilds.empty() || impl->buildDueMs > 0.0 || impl->parameterBridge->isPreparing();
}

juce::String SongController::getStatusText() const { return impl->statusText; }
bool SongController::isTransportPlaying() const { return impl->project->isTransportPlaying(); }
bool SongController::isRecordingToSong() const { return impl->recordingToSong; }
double SongController::getCurrentBeat() const { return impl->getCurrentBeat(); }

std::optional<float> SongController::getPlayingAutomationValue (const ParameterAddress& address) const
{
    // During a take the transport runs too, but the live canvas is what plays, so no automation
    // value is reported. The bridge can still answer with none for a control the song does not
    // drive.
    if (! impl->document.enabled || impl->recordingToSong || ! impl->project->isTransportPlaying())
        return std::nullopt;
    return impl->parameterBridge->automatedValue (address);
}
int SongController::getBeatsPerBar() const { return impl->project->getBeatsPerBar(); }
double SongController::getProjectTempo() const { return impl->project->getTempo(); }

void SongController::createSong() { impl->createSong(); }
void SongController::setSongPlaybackEnabled (bool on) { impl->setSongPlaybackEnabled (on); }
juce::String SongController::freezeClip (const juce::Uuid& clipId) { return impl->freezeClip (clipId); }
void SongController::requestRebuild() { impl->requestRebuild(); }
// Only forgets which tempo revision was applied; nothing is recalculated in this call.
void SongController::invalidateTempoMap() { impl->appliedTempoRevision = 0; }
bool SongController::isTempoMapActive() const { return impl->tempoMapActive; }

juce::StringArray SongController::getPartsPlayingThrough (const juce::Uuid& nodeId) const
{
    juce::StringArray names;
    // Without this return, a null id would match the parts that have no endpoint set.
    if (nodeId.isNull())
        return names;
    for (const auto& part : impl->document.parts)
        if (part.endpointNodeId == nodeId)
            names.add (part.name.isNotEmpty() ? part.name : juce::String ("Unnamed part"));
    return names;
}

bool SongController::partHasOutput (const juce::Uuid& partId) const
{
    const auto* part = impl->document.findPart (partId);
    // The null test comes first, so an unknown part gives false and is never dereferenced.
    return part != nullptr && impl->partHasOutput (*part);
}

juce::ValueTree SongController::writeDocument() const { return impl->writeDocument(); }
juce::String SongController::readDocument (const juce::ValueTree& tree) { return impl->readDocument (tree); }
void SongController::resetDocument() { impl->resetDocument(); }

bool SongController::isStartingPlayback() const { return impl->startingPlayback; }
bool SongController::isStoppingPlayback() const { return impl->stoppingPlayback; }

juce::String SongController::startPlayback (double beat) { return impl->startPlayback (beat); }
void SongController::stopPlayback() { impl->stopPlayback(); }
void SongController::seek (double beat) { impl->seek (beat); }
void SongController::prepareSongRouting() { impl->prepareSongRouting(); }
void SongController::captureMixControls() { impl->captureMixControls(); }
juce::String SongController::startRecordToSong() { return impl->startRecordToSong(); }
juce::String SongController::stopRecordToSong() { return impl->stopRecordToSong(); }
bool SongController::isDocumentLooping() const { return impl->document.loopEnabled; }
double SongController::getDocumentEndBeat() const { return impl->document.endBeat; }
double SongController::getDocumentContentEndBeat() const { return impl->document.getContentEndBeat(); }

juce::ValueTree SongController::toValueTree() const { return writeDocument(); }

// The section interface returns nothing, so a refusal ends in the log; callers that need the
// reason use readDocument.
void SongController::fromValueTree (const juce::ValueTree& tree)
{
    if (const auto error = readDocument (tree); error.isNotEmpty())
        ORVEL_LOG_ERROR ("The saved song could not be read (%s); it is kept as it was saved", error.toRawUTF8());
    // Runs after a refusal as well as after a success. The notices stay available through
    // getReadNotices.
    for (const auto& notice : impl->readNotices)
        ORVEL_LOG_WARN ("%s", notice.toRawUTF8());
}

juce::StringArray SongController::getReadNotices() const { return impl->readNotices; }

} // namespace orvel::song
