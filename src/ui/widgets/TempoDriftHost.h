#pragma once

#include <utility>

namespace orvel
{

/** What the tempo-drift menu needs of the project: the drift range, the set tempo, the Link
    state and adding a drift source routed to the tempo. */
class TempoDriftHost
{
public:
    virtual ~TempoDriftHost() = default;

    /** The range (low, high) in BPM; (0, 0) when none is set. */
    virtual std::pair<float, float> getTempoDriftRange() const = 0;
    /** Stores a range; one that is not valid (or (0, 0)) clears it. */
    virtual void setTempoDriftRange (float low, float high) = 0;
    virtual double getTempo() const = 0;
    virtual bool isLinkOn() const = 0;
    /** Adds a drift source of a kind (0 slow LFO, 1 smooth random, 2 MIDI CC, 3 macro) routed
        to the tempo at full depth, first setting a proposed range when none is valid. */
    virtual void addTempoDriftSource (int kind) = 0;
};

} // namespace orvel
