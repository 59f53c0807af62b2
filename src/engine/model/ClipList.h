#pragma once

#include "engine/model/WaveAudioClip.h"

namespace orvel::engine
{

class AudioTrack;

/** A track's wave clips, bound to the "AUDIOCLIP" children of the track's tree, in tree
    order. Message thread only. */
class ClipList
{
public:
    explicit ClipList (AudioTrack&);
    ~ClipList();

    int size() const noexcept { return clips.size(); }
    WaveAudioClip* operator[] (int index) const { return clips[index].get(); }
    WaveAudioClip* const* begin() const noexcept { return clips.begin(); }
    WaveAudioClip* const* end() const noexcept { return clips.end(); }

    /** A new clip for the file at the position. Unless keepOthers, clips overlapping the
        position are removed first. None when the name or position is unusable. */
    WaveAudioClip* insertWaveClip (const juce::String& name, const juce::File&, ClipPosition, bool keepOthers);
    WaveAudioClip* getFirstClip() const { return clips.getFirst().get(); }
    juce::Array<WaveAudioClip*> getClipsNamed (const juce::String& name) const;
    void removeClip (WaveAudioClip*);

private:
    friend class AudioTrack;
    void restoreFromState();
    void releaseAll();

    AudioTrack& track;
    juce::ReferenceCountedArray<WaveAudioClip> clips;

    JUCE_DECLARE_NON_COPYABLE (ClipList)
};

} // namespace orvel::engine
