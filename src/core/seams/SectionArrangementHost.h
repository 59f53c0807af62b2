#pragma once

namespace orvel
{

/** What the transport and the clock hooks need of the older section arrangement and its
    playback. stepTo runs on the clock thread under the graph lock; the rest on the message
    thread (resetPlayback under the graph lock). */
class SectionArrangementHost
{
public:
    virtual ~SectionArrangementHost() = default;

    virtual bool isEnabled() const = 0;
    virtual int getNumSections() const = 0;
    /** Loop off, nothing muted, nothing repeating, no follow action. */
    virtual bool isPlainSequence() const = 0;
    virtual double getTotalBeats (int beatsPerBar) const = 0;

    /** Steps the arrangement's playback to a master beat. */
    virtual void stepTo (double masterBeat) = 0;
    /** Current and next section none, repeat count 0, start bar 0, no crossfade started. */
    virtual void resetPlayback() = 0;
};

} // namespace orvel
