/*
 * Switches a node's outgoing MIDI between queues and stamps each message with the song position
 * and the thread's silencing marker; attach activates a queue before publishing it.
 */
#include "song/SongQueueAttachment.h"

#include "song/SilencingMarker.h"

namespace orvel::song
{

void SongQueueAttachment::attach (std::shared_ptr<SongMidiInputQueue> newQueue, std::function<double()> newPositionCallback)
{
    if (newQueue == queue)
        return;

    published.store (nullptr, std::memory_order_release);
    if (queue != nullptr)
    {
        queue->setActive (false);
        queue->bumpGeneration();
    }

    queue = std::move (newQueue);
    positionCallback = std::move (newPositionCallback);

    if (queue != nullptr)
    {
        queue->setActive (true);
        published.store (queue.get(), std::memory_order_release);
    }
}

bool SongQueueAttachment::pushIfAttached (const juce::MidiMessage& message)
{
    auto* target = getPublished();
    if (target == nullptr)
        return false;

    const double beat = positionCallback ? positionCallback() : 0.0;
    // The result is ignored: a message the queue refuses still counts as diverted, so the caller
    // does not send it itself.
    target->push (message, SilencingMarker::isSet() ? 1 : 0, beat);
    return true;
}

} // namespace orvel::song
