#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** What the transport needs of the Song controller and its document. The project calls every
    operation on the message thread, except isSongPlaybackEnabled, which the clock thread reads
    too (it must be lock-free). */
class SongTransportHost
{
public:
    virtual ~SongTransportHost() = default;

    virtual bool isSongPlaybackEnabled() const = 0;
    virtual bool isRecordingToSong() const = 0;
    virtual bool isStartingPlayback() const = 0;
    virtual bool isStoppingPlayback() const = 0;

    /** Starts Song playback at a beat (negative: the current position); empty on success, else a
        message for the user. */
    virtual juce::String startPlayback (double beat) = 0;
    virtual void stopPlayback() = 0;
    /** The tempo map must be re-applied on the controller's next tick. */
    virtual void invalidateTempoMap() = 0;
    virtual void captureMixControls() = 0;

    // The document's end
    virtual bool isDocumentLooping() const = 0;
    /** 0 follows the content. */
    virtual double getDocumentEndBeat() const = 0;
    /** The latest end of any section or clip. */
    virtual double getDocumentContentEndBeat() const = 0;
};

} // namespace orvel
