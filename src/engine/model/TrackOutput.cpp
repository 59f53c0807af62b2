/*
 * Reads and changes where a track's audio goes, working directly on the text in the track's state
 * tree and caching nothing. Text that parses as an item id is resolved to a track and checked for
 * loops before it is stored; other text is stored as given, whether or not such a device exists.
 * The getters resolve the text afresh on each call, so their answers can change as tracks and
 * devices come and go.
 */
#include "engine/model/TrackOutput.h"

#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"

namespace orvel::engine
{

void TrackOutput::store (const juce::String& text)
{
    if (getOutputName() == text)
        return;
    // The default device is stored as an absent property, not an empty one. The null undo manager
    // keeps routing changes out of the undo history.
    if (text.isEmpty())
        track.state.removeProperty (IDs::output, nullptr);
    else
        track.state.setProperty (IDs::output, text, nullptr);
    // The track's tree listener marks the edit structurally dirty.
}

void TrackOutput::setOutputToDefaultDevice (bool)
{
    store ({});
}

bool TrackOutput::setOutputToTrack (AudioTrack* destination)
{
    if (destination == nullptr)
    {
        setOutputToDefaultDevice();
        return true;
    }

    if (! track.getEdit().containsTrack (destination) || &destination->getEdit() != &track.getEdit())
        return false;

    // If A already plays into B, sending B to A is refused because A's chain reaches B. The self
    // test is separate, as a track's own chain need not lead back to it.
    if (destination == &track || destination->getOutput().feedsInto (track))
    {
        ORVEL_LOG_WARN ("Refused to route track '%s' into '%s': it would feed itself",
                        track.getName().toRawUTF8(), destination->getName().toRawUTF8());
        return false;
    }

    store (destination->getItemID().toString());
    return true;
}

bool TrackOutput::setOutputByName (const juce::String& name)
{
    const auto id = EditItemID::fromVar (name);
    if (id.isValid())
    {
        if (auto* t = track.getEdit().findTrackForID (id))
            return setOutputToTrack (t);
        // An id without a track fails here instead of being stored as if it named a device.
        return false;
    }

    store (name);
    return true;
}

juce::String TrackOutput::getOutputName() const
{
    return track.state[IDs::output].toString();
}

AudioTrack* TrackOutput::getDestinationTrack() const
{
    const auto id = EditItemID::fromVar (track.state[IDs::output]);
    if (! id.isValid() || ! track.isPartOfEdit())
        return nullptr;
    auto* t = track.getEdit().findTrackForID (id);
    // A stored id that points back at its own track counts as no destination.
    return t != &track ? t : nullptr;
}

bool TrackOutput::outputsToDefaultDevice() const
{
    const auto name = getOutputName();
    if (name.isEmpty())
        return true;
    auto* defaultDevice = track.getEdit().getEngine().getDeviceManager().getDefaultWaveOutputDevice();
    return defaultDevice != nullptr && defaultDevice->getDeviceID() == name;
}

bool TrackOutput::resolvesToDevice() const
{
    return outputsToDefaultDevice()
        || track.getEdit().getEngine().getDeviceManager().findWaveOutputDeviceForID (getOutputName()) != nullptr;
}

bool TrackOutput::feedsInto (const AudioTrack& other) const
{
    // The stored text may already hold a loop, so the walk ends at the first track it meets twice.
    juce::Array<const AudioTrack*> visited { &track };
    for (auto* t = getDestinationTrack(); t != nullptr && ! visited.contains (t); t = t->getOutput().getDestinationTrack())
    {
        if (t == &other)
            return true;
        visited.add (t);
    }
    return false;
}

juce::String TrackOutput::getDescriptiveOutputName() const
{
    if (auto* t = getDestinationTrack())
        return "track '" + t->getName() + "'";
    if (outputsToDefaultDevice())
        return "default device";
    if (auto* d = track.getEdit().getEngine().getDeviceManager().findWaveOutputDeviceForID (getOutputName()))
        return "device '" + d->getName() + "'";
    return "unresolved '" + getOutputName() + "'";
}

} // namespace orvel::engine
