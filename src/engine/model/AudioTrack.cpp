/*
 * Binds a track to its state tree and keeps an atomic copy of its mute for other threads. The
 * setters write through cached values into the tree, and the tree's callback carries mute changes
 * made elsewhere, such as by undo, into that copy. Detaching releases the plug-ins and clips and
 * stops the track from asking the edit about playback.
 */
#include "engine/model/AudioTrack.h"

#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/model/EngineIDs.h"

namespace orvel::engine
{

AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& v)
    : state (v), edit (e), itemID (edit.claimItemID (state)), pluginList (*this), output (*this), clipList (*this)
{
    name.referTo (state, IDs::name, &edit.getUndoManager());
    mute.referTo (state, IDs::mute, &edit.getUndoManager(), false);
    muteLive = mute.get();
    state.addListener (this);
    pluginList.restoreFromState();
    clipList.restoreFromState();
}

AudioTrack::~AudioTrack()
{
    state.removeListener (this);
}

// The flag is cleared first, so isProcessing answers false from here on without reaching for the
// edit's transport.
void AudioTrack::detachFromEdit()
{
    attachedToEdit = false;
    pluginList.releaseAll();
    clipList.releaseAll();
}

bool AudioTrack::injectLiveMidiMessage (const juce::MidiMessage& message, std::uint32_t sourceID)
{
    return liveMidi.push (message.getRawData(), message.getRawDataSize(), sourceID);
}

bool AudioTrack::isProcessing() const
{
    if (! attachedToEdit)
        return false;
    auto* context = edit.getTransport().getCurrentPlaybackContext();
    auto* plan = context != nullptr ? context->getLatestPlan() : nullptr;
    return plan != nullptr && plan->containsTrack (this);
}

void AudioTrack::setName (const juce::String& newName)
{
    name = newName;
    edit.markChanged();
}

void AudioTrack::setMute (bool shouldBeMuted)
{
    mute = shouldBeMuted;
    muteLive = shouldBeMuted;
    edit.markChanged();
}

bool AudioTrack::isMuted (bool includeDestinations) const
{
    if (mute.get())
        return true;
    if (! includeDestinations)
        return false;

    // Walk the chain of destination tracks; a saved file may hold a loop, so stop at a repeat.
    juce::Array<const AudioTrack*> visited { this };
    // With A feeding B and B feeding A, a call on A checks B, meets A again and ends with false if
    // neither is muted.
    for (auto* t = output.getDestinationTrack(); t != nullptr && ! visited.contains (t); t = t->getOutput().getDestinationTrack())
    {
        if (t->mute.get())
            return true;
        visited.add (t);
    }
    return false;
}

void AudioTrack::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears of changes in child trees, hence the test for this very tree.
    if (tree == state && property == IDs::mute)
    {
        // The cached value has a listener of its own that may run after this one; without the
        // forced update muteLive could copy the old mute.
        mute.forceUpdateOfCachedValue();
        muteLive = mute.get();
    }
    else if (tree == state && property == IDs::output)
    {
        edit.markStructurallyDirty();
    }
}

} // namespace orvel::engine
