/*
 * Builds three starting settings from the live ones and a loudness measurement. Each candidate
 * begins as a full copy of the live state, then its table row overwrites maximizer and dynamics
 * values unless the live state locks that module. Values no row covers stay as they were.
 */
#include "mastering/offline/MasteringCandidate.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
struct ProposalRow
{
    const char* name;
    float targetLufs;
    float fallbackDrive;
    float release;
    bool dynamicsOn;
    float glueRatio;
    float glueAttack;
    float glueRange;
};

constexpr ProposalRow proposalRows[] = {
    { "Open", -16.0f, 0.0f, 220.0f, false, 1.2f, 30.0f, 1.0f },
    { "Balanced", -13.0f, 2.0f, 150.0f, true, 1.2f, 30.0f, 1.0f },
    { "Dense", -10.0f, 4.0f, 100.0f, true, 1.5f, 30.0f, 2.0f },
};
} // namespace

std::array<MasteringCandidate, 3> buildCandidates (const MasteringState& live, const TakeAnalysis& analysis)
{
    const float integrated = analysis.meter.integratedLufs;
    // A failed, non-finite or nearly silent measurement cannot set a drive, so the row's fallback
    // is used.
    const bool usable = analysis.error.isEmpty() && std::isfinite (integrated) && integrated > -69.0f;

    std::array<MasteringCandidate, 3> candidates;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& row = proposalRows[i];
        auto& candidate = candidates[i];
        candidate.name = row.name;
        candidate.description = "A bounded starting point from the measured take. Module locks are preserved; "
                                "audition the rendered result at matched loudness.";
        candidate.state = live;
        auto& state = candidate.state;

        if (! live.locked[moduleMaximizer])
        {
            state.enabled[moduleMaximizer] = true;
            // Drive makes up the distance to the target, within 0 to 9 dB. A take at -18 LUFS gets
            // 2, 5 and 8; one at -8 gets 0 in each row; at -25 Dense would need 15 and gets 9.
            state.maximizer.drive = usable ? std::clamp (row.targetLufs - integrated, 0.0f, 9.0f) : row.fallbackDrive;
            state.maximizer.release = row.release;
        }
        if (! live.locked[moduleDynamics])
        {
            state.enabled[moduleDynamics] = row.dynamicsOn;
            state.glue.ratio = row.glueRatio;
            state.glue.attack = row.glueAttack;
            state.glue.range = row.glueRange;
        }
    }
    return candidates;
}

} // namespace orvel::mastering
