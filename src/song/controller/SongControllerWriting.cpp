// Touch and Latch writing: the user's gestures on live controls become envelopes in the writing
// target lane, and the held or gliding value plays as the control's live override meanwhile.

#include "song/controller/SongControllerImpl.h"

#include "song/controller/SongControllerProject.h"
#include "song/model/SongAutomationLane.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

namespace
{
// The pointer refers into the document's lane list and holds only until lanes are added or
// removed.
SongAutomationLane* findLane (SongDocument& document, const juce::Uuid& laneId)
{
    if (laneId.isNull())
        return nullptr;
    for (auto& lane : document.automationLanes)
        if (lane.id == laneId)
            return &lane;
    return nullptr;
}

/** The writing target lane when its song-level address is the recorder's; otherwise null. */
SongAutomationLane* findTargetLane (SongDocument& document, const juce::Uuid& laneId, const juce::String& recorderKey)
{
    auto* lane = findLane (document, laneId);
    if (lane == nullptr
        || ParameterAddress { lane->address.ownerId, lane->address.parameterId, juce::Uuid::null() }.toKey() != recorderKey)
        return nullptr;
    return lane;
}
} // namespace

//==============================================================================
void SongController::setAutomationMode (int mode) { impl->setAutomationMode (mode); }
int SongController::getAutomationMode() const { return impl->automationMode; }
void SongController::setWritingTargetLane (const juce::Uuid& laneId) { impl->writingTargetLaneId = laneId; }
juce::Uuid SongController::getWritingTargetLane() const { return impl->writingTargetLaneId; }
void SongController::returnToSong() { impl->returnToSong(); }

bool SongController::takeOverControl (const ParameterAddress& address, float plainValue)
{
    return impl->takeOverControl (address, plainValue);
}

//==============================================================================
void SongController::Impl::setAutomationMode (int mode)
{
    // Out-of-range modes are limited to the nearest valid one. Recorders that already exist are
    // updated here; recordGesture sets the mode of one it has just created.
    automationMode = std::clamp (mode, (int) AutomationRecorder::read, (int) AutomationRecorder::latch);
    for (auto& [key, recorder] : recorders)
        recorder.setMode (automationMode);
}

// Feeds one step of a gesture to the control's recorder, which is created on first use and kept
// for later gestures. Values reach the recorder normalised. Gestures are ignored while recording
// to the song or rendering offline, and for parameters that are not recordable.
void SongController::Impl::recordGesture (const ParameterAddress& address, ParameterGesturePhase phase,
                                          ParameterChangeOrigin origin, float plainValue)
{
    if (recordingToSong || renderingOffline)
        return;
    const auto* descriptor = parameterRegistry.findDescriptor (address);
    if (descriptor == nullptr || ! descriptor->recordable)
        return;

    const auto key = address.toKey();
    auto& recorder = recorders[key];

    // Only the writing target's own parameter writes; every other gesture is read.
    const auto* targetLane = findLane (document, writingTargetLaneId);
    const bool isTarget = targetLane != nullptr && targetLane->address.ownerId == address.ownerId
                          && targetLane->address.parameterId == address.parameterId;
    const int mode = isTarget ? automationMode : (int) AutomationRecorder::read;
    // A recorder outlives its gestures while the mode and the target lane can change between them,
    // so the mode is checked on every step and set only when it differs.
    if (recorder.getMode() != mode)
        recorder.setMode (mode);

    const double beat = getCurrentBeat();
    const float value = descriptor->toNormalised (plainValue);
    switch (phase)
    {
        case ParameterGesturePhase::Begin: recorder.beginGesture (origin, beat, value); break;
        case ParameterGesturePhase::Update: recorder.updateGesture (origin, beat, value); break;
        case ParameterGesturePhase::End:
        default: recorder.endGesture (beat); break;
    }

    // Ticking carries the recorder on after the gesture; the direct call applies this step at once
    // instead of at the next tick.
    startTicking();
    applyRecorders();
}

// For each recorder, first updates the live override of its control, then moves finished envelopes
// into the target lane. A control without a binding skips the first part, but its finished
// envelopes are still collected.
void SongController::Impl::applyRecorders()
{
    if (recordingToSong || renderingOffline || recorders.empty())
        return;

    const double beat = getCurrentBeat();
    const bool playing = project->isTransportPlaying();
    bool wroteIntoTarget = false;

    for (auto& [key, recorder] : recorders)
    {
        if (playing)
            recorder.continueLatch (beat);

        const auto& bindings = parameterRegistry.getBindings();
        const auto binding = std::find_if (bindings.begin(), bindings.end(),
                                           [&k = key] (const auto& b) { return b->descriptor.address.toKey() == k; });
        if (binding != bindings.end())
        {
            const auto& descriptor = (*binding)->descriptor;
            // The normalised value the control has without the recorder: the lane's value at this
            // beat if there is one, else the live value. The recorder needs it to work out what to
            // play after a release.
            auto curve = findLaneValueAtBeat (document.automationLanes, descriptor.address, beat);
            if (! curve.has_value())
                curve = descriptor.toNormalised ((*binding)->liveGetter ? (*binding)->liveGetter() : (*binding)->cachedValue.load());

            const bool discrete = descriptor.kind != ParameterKind::Continuous;
            // A recorder reading (not the writing target's parameter) plays nothing.
            const auto value = recorder.getMode() == AutomationRecorder::read
                                   ? std::nullopt
                                   : recorder.valueAfterRelease (discrete, beat, *curve, document.tempo);
            if (value.has_value())
            {
                parameterBridge->applyLiveOverride (descriptor.address, descriptor.fromNormalised (*value));
                // overriddenKeys remembers which overrides came from a recorder. The override is
                // cleared only when a key leaves this set, so a pass with nothing to play does not
                // wipe an override set by takeOverControl.
                overriddenKeys.insert (key);
            }
            else if (overriddenKeys.erase (key) > 0)
            {
                parameterBridge->applyLiveOverride (descriptor.address, std::nullopt);
            }
        }

        auto envelopes = recorder.takeFinishedEnvelopes();
        if (envelopes.empty())
            continue;
        auto* target = findTargetLane (document, writingTargetLaneId, key);
        if (target == nullptr)
            continue;   // written while the target was another lane: dropped

        wroteIntoTarget = true;
        for (auto& envelope : envelopes)
            if (envelope.lengthBeats > 0.0 && ! envelope.points.empty())
                target->envelopes.push_back (std::move (envelope));
    }

    // One commit and one notification cover everything written in this pass, after the loop over
    // the recorders has ended.
    if (wroteIntoTarget)
    {
        commitEdit (true);
        if (owner.onSongModified)
            owner.onSongModified();
    }
}

// Only closes what the recorders hold; the envelopes reach the document at the next
// applyRecorders.
void SongController::Impl::finishRecorders (double beat)
{
    for (auto& [key, recorder] : recorders)
        recorder.finish (beat);
}

// Gives a control a live value over the playing song without writing any automation. It returns
// false and changes nothing unless Song mode is on, the transport runs, the value is finite and
// the parameter is known.
bool SongController::Impl::takeOverControl (const ParameterAddress& address, float plainValue)
{
    if (! document.enabled || recordingToSong || ! project->isTransportPlaying() || ! std::isfinite (plainValue)
        || parameterRegistry.findDescriptor (address) == nullptr)
        return false;
    parameterBridge->applyLiveOverride (address, plainValue);
    // Stored by key, so taking the same control again replaces its value and still leaves one
    // entry to release.
    takenOverControls[address.toKey()] = address;
    return true;
}

void SongController::Impl::releaseTakenOverControls()
{
    for (const auto& [key, address] : takenOverControls)
        if (overriddenKeys.count (key) == 0)   // a recorder's override stays the recorder's
            parameterBridge->applyLiveOverride (address, std::nullopt);
    takenOverControls.clear();
}

void SongController::Impl::returnToSong()
{
    // The order matters: the recorders are closed and their envelopes written first, and only then
    // are the overrides cleared. Clearing first would let applyRecorders set overrides again.
    finishRecorders (getCurrentBeat());
    applyRecorders();
    parameterBridge->clearLiveOverrides();
    // Both records are emptied along with the overrides, so no later pass tries to release an
    // override that is already gone.
    overriddenKeys.clear();
    takenOverControls.clear();
    if (preparePlaybackStep)
        preparePlaybackStep (false);
    statusText = "Following song automation";
    notifyChanged();
}

} // namespace orvel::song
