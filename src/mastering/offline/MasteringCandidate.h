#pragma once

#include "mastering/MasteringState.h"
#include "mastering/offline/TakeAnalysis.h"

#include <array>

namespace orvel::mastering
{

/** One proposed chain setting derived from a measured take. A plain value record. */
struct MasteringCandidate
{
    juce::String name;
    juce::String description;
    MasteringState state;
};

/** The three proposals "Open", "Balanced" and "Dense": copies of the live settings with the
    Maximizer drive and release and the Dynamics glue set for a loudness target. Locked modules
    keep their live values; the live settings are not touched. Not sanitised here. */
std::array<MasteringCandidate, 3> buildCandidates (const MasteringState& live, const TakeAnalysis& analysis);

} // namespace orvel::mastering
