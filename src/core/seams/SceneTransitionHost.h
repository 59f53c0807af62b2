#pragma once

namespace orvel
{

/** The scene manager's pending recalls and crossfades as the clock hooks and the transport
    drive them. */
class SceneTransitionHost
{
public:
    virtual ~SceneTransitionHost() = default;

    /** Clock thread, graph lock held. */
    virtual void advanceTransitions (double elapsedSeconds, double tempo) = 0;
    /** Whether a recall waits for its bar line, a crossfade runs or a request is queued: the
        clock steps every millisecond meanwhile. Any thread. */
    virtual bool needsEveryStep() const { return true; }
    /** Message thread: drops queued recall requests and jobs. */
    virtual void cancelPendingRecalls() = 0;
    /** Message thread: ends a running crossfade where it stands. */
    virtual void cancelCrossfade() = 0;
};

} // namespace orvel
