#pragma once

namespace orvel
{

/** The project's conductor as the clock hooks and the transport drive it. */
class ConductorHost
{
public:
    virtual ~ConductorHost() = default;

    /** Clock thread, graph lock held. */
    virtual void advanceConductor (double elapsedSeconds) = 0;
    /** Whether each clock step changes what it does (it is switched on); while it does, the
        clock steps every millisecond. Graph lock held. */
    virtual bool needsEveryStep() const { return true; }
    /** Graph lock held: the last harmonic-rhythm boundary becomes -1. */
    virtual void resetHarmonicBoundary() = 0;
};

} // namespace orvel
