#pragma once

#include "song/automation/ParameterDescriptor.h"
#include "song/model/SongAutomationLane.h"

#include <memory>
#include <vector>

namespace orvel
{
class ModulationMatrix;
}

namespace orvel::song
{

/** Makes the adjustable parameters of one modulation matrix song-automatable: each source's own
    parameters ("source:" + its id) and each route's "depth", "rateMultiplier" and "bypassed". The
    set is fixed at construction (later sources and routes are not exposed). Works on whatever
    matrix it is given; its setters write source settings without the matrix lock, so applyLanes
    is only for a private matrix that no other thread evaluates. One thread at a time. */
class DetachedModulationAutomation
{
public:
    /** The matrix must outlive the object. */
    explicit DetachedModulationAutomation (ModulationMatrix& matrix);
    ~DetachedModulationAutomation();

    /** Sources in matrix order with their parameters, then routes (depth, rate multiplier, bypass). */
    const std::vector<ParameterDescriptor>& getDescriptors() const noexcept;

    /** Plays lanes into the matrix: for each parameter the first list at the first beat, then the
        second list at the second beat (which wins); a parameter no lane gives a value returns to
        its base. Lanes for another occurrence are ignored; only changed values are written. */
    void applyLanes (const std::vector<SongAutomationLane>& firstLanes, const std::vector<SongAutomationLane>& secondLanes,
                     const juce::Uuid& occurrence, double firstBeat, double secondBeat);

    /** Matches two lane lists to the parameters once, for a caller that plays the same lists at
        many beats. The lists must stay alive and unchanged while the index is played; indexing
        again replaces the index. */
    void indexLanes (const std::vector<SongAutomationLane>& firstLanes, const std::vector<SongAutomationLane>& secondLanes,
                     const juce::Uuid& occurrence);

    /** applyLanes for the indexed lists: no lane is searched and nothing is allocated. Does
        nothing before indexLanes. */
    void applyIndexedLanes (double firstBeat, double secondBeat);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DetachedModulationAutomation)
};

} // namespace orvel::song
