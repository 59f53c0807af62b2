/*
 * Keeps a track's wave clips in two matching forms: child trees in the track's state and the clip
 * objects bound to them. Restoring builds objects from the trees, while inserting and removing
 * change both sides and then mark the edit structurally dirty. Clips are reference counted and may
 * outlive the list, so they are detached from the track when they leave it.
 */
#include "engine/model/ClipList.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"

#include <cmath>

namespace orvel::engine
{

ClipList::ClipList (AudioTrack& t) : track (t) {}

ClipList::~ClipList()
{
    releaseAll();
}

void ClipList::restoreFromState()
{
    for (auto child : track.state)
        if (child.hasType (WaveAudioClip::clipType))
            clips.add (new WaveAudioClip (track, child));
}

void ClipList::releaseAll()
{
    for (auto* c : clips)
        c->detachFromTrack();
    clips.clear();
}

WaveAudioClip* ClipList::insertWaveClip (const juce::String& name, const juce::File& file, ClipPosition position,
                                         bool keepOthers)
{
    // NaN passes a plain less-than-zero test, so finiteness is checked as well; a length of zero
    // is accepted.
    if (! std::isfinite (position.start) || ! std::isfinite (position.length) || position.start < 0.0 || position.length < 0.0)
        return nullptr;

    auto& edit = track.getEdit();
    const Edit::ScopedStructureChange change (edit);

    if (! keepOthers)
    {
        const juce::Range<double> range (position.start, position.start + position.length);
        // Counts down because removeClip shifts the later entries. Ranges that only touch do not
        // intersect: a clip from 0 to 4 survives an insert at 4 but not one at 3.5.
        for (int i = clips.size(); --i >= 0;)
        {
            const auto p = clips[i]->getPosition();
            if (juce::Range<double> (p.start, p.start + p.length).intersects (range))
                removeClip (clips[i].get());
        }
    }

    juce::ValueTree clipState (WaveAudioClip::clipType);
    clipState.setProperty (IDs::name, name, nullptr);
    clipState.setProperty ("source", file.getFullPathName(), nullptr);
    clipState.setProperty ("start", position.start, nullptr);
    clipState.setProperty ("length", position.length, nullptr);
    track.state.appendChild (clipState, nullptr);

    auto* clip = clips.add (new WaveAudioClip (track, clipState));
    edit.markStructurallyDirty();
    return clip;
}

juce::Array<WaveAudioClip*> ClipList::getClipsNamed (const juce::String& name) const
{
    juce::Array<WaveAudioClip*> found;
    for (auto* c : clips)
        if (c->getName() == name)
            found.add (c);
    return found;
}

void ClipList::removeClip (WaveAudioClip* clip)
{
    if (clip == nullptr || ! clips.contains (clip))
        return;
    // Dropping the list's reference could destroy the clip, which is still to be detached, so this
    // holds it until the method ends.
    WaveAudioClip::Ptr keepAlive (clip);
    auto& edit = track.getEdit();
    track.state.removeChild (clip->state, nullptr);
    clips.removeObject (clip);
    clip->detachFromTrack();
    edit.markStructurallyDirty();
}

} // namespace orvel::engine
