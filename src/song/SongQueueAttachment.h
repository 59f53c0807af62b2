#pragma once

#include "song/SongMidiInputQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvel::song
{

/** The song playback queue a node's outgoing MIDI is diverted into while the Song captures it.
    The owning node attaches and detaches on the message thread (under its graph lock); the
    sending threads read only the published pointer. */
class SongQueueAttachment
{
public:
    /** Attaches `queue` (null detaches). The previous queue is deactivated and its generation
        bumped so that its stale slots are discarded; the new one is activated and published. */
    void attach (std::shared_ptr<SongMidiInputQueue> queue, std::function<double()> positionCallback);

    SongMidiInputQueue* getPublished() const noexcept { return published.load (std::memory_order_acquire); }

    /** Pushes `message` into the attached queue at the song position, marked when a silencing
        burst is being sent. False when no queue is attached (the caller sends it itself). */
    bool pushIfAttached (const juce::MidiMessage& message);

private:
    std::shared_ptr<SongMidiInputQueue> queue;
    std::atomic<SongMidiInputQueue*> published { nullptr };
    std::function<double()> positionCallback;
};

} // namespace orvel::song
