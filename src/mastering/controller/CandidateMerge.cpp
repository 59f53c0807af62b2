/*
 * Merges a proposed set of settings into the live ones, module by module. copyModuleFields is the
 * one place that says which fields a module owns; mergeCandidate uses it to build the merged
 * state, and applyCandidateTo uses it again to find out which modules that merge altered.
 */
#include "mastering/controller/CandidateMerge.h"

#include "mastering/MasteringChainTree.h"

namespace orvel::mastering
{

void copyModuleFields (MasteringState& into, const MasteringState& from, int moduleIndex) noexcept
{
    if (moduleIndex < 0 || moduleIndex >= numModules)
        return;
    into.enabled[(size_t) moduleIndex] = from.enabled[(size_t) moduleIndex];
    switch (moduleIndex)
    {
        case moduleEQ:
            into.eqBands = from.eqBands;
            break;
        case moduleClean:
            into.clean = from.clean;
            break;
        case moduleBass:
            into.bass = from.bass;
            break;
        // This module owns several fields. A field missing from its case would stay live in every
        // merge, and the lock probe in applyCandidateTo would not see it change.
        case moduleDynamics:
            into.multiband = from.multiband;
            into.glue = from.glue;
            into.dynamicsBands = from.dynamicsBands;
            into.dynamicsCrossover = from.dynamicsCrossover;
            into.detectorHP = from.detectorHP;
            break;
        case moduleColor:
            into.color = from.color;
            break;
        case moduleImager:
            into.imagerCrossover = from.imagerCrossover;
            into.width = from.width;
            break;
        case moduleMaximizer:
            into.maximizer = from.maximizer;
            break;
        default:
            break;
    }
}

MasteringState mergeCandidate (const MasteringState& proposal, const MasteringState& live)
{
    auto merged = live;
    for (int m = 0; m < numModules; ++m)
        if (! live.locked[(size_t) m])
            copyModuleFields (merged, proposal, m);
    return sanitize (merged);
}

MasteringState applyCandidateTo (const MasteringState& live, const MasteringState& proposal, bool lockChangedModules)
{
    auto applied = mergeCandidate (proposal, live);
    if (! lockChangedModules)
        return applied;

    // A module is locked when taking only its fields from the merge changes the saved form:
    // differences that sanitising maps away never lock anything.
    const auto original = stateToValueTree (live);
    for (int m = 0; m < numModules; ++m)
    {
        // Each probe starts from the live settings again, so a difference from the original can
        // come from module m alone. The locks set so far play no part, since copyModuleFields does
        // not copy them.
        auto probe = live;
        copyModuleFields (probe, applied, m);
        if (! stateToValueTree (probe).isEquivalentTo (original))
            applied.locked[(size_t) m] = true;
    }
    return applied;
}

} // namespace orvel::mastering
