#pragma once

#include <juce_core/juce_core.h>

namespace orvel::engine
{

class AudioTrack;

/** Where a track's audio goes, saved as the track's "output" text: empty for the default
    device, a track's item id for another track, or a wave output id ("waveout_<n>") for a
    device pair. Message thread only. */
class TrackOutput
{
public:
    explicit TrackOutput (AudioTrack& owner) : track (owner) {}

    void setOutputToDefaultDevice (bool isAudio = true);
    /** False (and nothing changes) when the destination is not in the edit or the change would
        close a loop of tracks feeding one another. Null sends to the default device. */
    bool setOutputToTrack (AudioTrack* destination);
    /** A wave output id, or a track's id (then as setOutputToTrack). */
    bool setOutputByName (const juce::String& name);

    /** The stored text, empty when playing to the default device. */
    juce::String getOutputName() const;

    AudioTrack* getDestinationTrack() const;
    bool feedsTrack() const { return getDestinationTrack() != nullptr; }
    bool outputsToDefaultDevice() const;
    /** True for the default device or an existing wave output. */
    bool resolvesToDevice() const;
    /** True when this track's audio reaches the given track, directly or through others. */
    bool feedsInto (const AudioTrack& other) const;

    juce::String getDescriptiveOutputName() const;

private:
    void store (const juce::String&);

    AudioTrack& track;

    JUCE_DECLARE_NON_COPYABLE (TrackOutput)
};

} // namespace orvel::engine
