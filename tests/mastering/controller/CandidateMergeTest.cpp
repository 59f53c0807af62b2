#include "mastering/MasteringChainTree.h"
#include "mastering/controller/CandidateMerge.h"

#include <gtest/gtest.h>

namespace candidateMergeTest
{

using namespace orvel::mastering;

namespace
{
/** A proposal that differs from the live settings in every module and in every unowned field. */
MasteringState proposalDifferingEverywhere (const MasteringState& live)
{
    auto p = live;
    p.eqBands[2].gain = 4.0f;
    p.clean.amount = 0.8f;
    p.bass.weight = 0.5f;
    p.glue.ratio = 2.0f;
    p.detectorHP = 120.0f;
    p.color.drive = 9.0f;
    p.width[1] = 1.4f;
    p.maximizer.drive = 5.0f;
    p.maximizer.ceiling = -0.5f;
    p.enabled = { false, true, true, false, true, false, false };
    p.quality = qualityFinalize;
    p.inputGainDb = 6.0f;
    p.globalBypassed = true;
    p.order = { 5, 4, 3, 2, 1, 0 };
    p.locked.fill (true);
    return p;
}

bool sameSavedForm (const MasteringState& a, const MasteringState& b)
{
    return stateToValueTree (a).isEquivalentTo (stateToValueTree (b));
}
} // namespace

TEST (CandidateMerge, LockedModulesAndUnownedFieldsStayLive)
{
    auto live = defaultState();
    live.locked[moduleMaximizer] = true;
    live.maximizer.drive = 1.5f;
    live.inputGainDb = -2.0f;
    const auto proposal = proposalDifferingEverywhere (live);

    const auto merged = mergeCandidate (proposal, live);
    // The locked Maximizer keeps its live values and its live on/off state.
    EXPECT_EQ (merged.maximizer, live.maximizer);
    EXPECT_EQ (merged.enabled[moduleMaximizer], live.enabled[moduleMaximizer]);
    // Unlocked modules show the proposal.
    EXPECT_EQ (merged.eqBands, proposal.eqBands);
    EXPECT_EQ (merged.clean, proposal.clean);
    EXPECT_EQ (merged.bass, proposal.bass);
    EXPECT_EQ (merged.glue, proposal.glue);
    EXPECT_EQ (merged.detectorHP, proposal.detectorHP);
    EXPECT_EQ (merged.color, proposal.color);
    EXPECT_EQ (merged.width, proposal.width);
    for (int m = 0; m < moduleMaximizer; ++m)
        EXPECT_EQ (merged.enabled[(size_t) m], proposal.enabled[(size_t) m]) << m;
    // What no module owns never comes from a proposal.
    EXPECT_EQ (merged.quality, live.quality);
    EXPECT_EQ (merged.inputGainDb, live.inputGainDb);
    EXPECT_EQ (merged.globalBypassed, live.globalBypassed);
    EXPECT_EQ (merged.order, live.order);
    EXPECT_EQ (merged.locked, live.locked);
}

TEST (CandidateMerge, ApplyingWithLocksLocksExactlyTheChangedModules)
{
    auto live = defaultState();
    live.locked[moduleColor] = true;
    auto proposal = live;
    proposal.glue.ratio = 2.0f;        // Dynamics changes
    proposal.maximizer.release = 90.0f; // Maximizer changes
    proposal.color.drive = 12.0f;      // Color is locked: stays live, stays locked
    proposal.clean.amount = 7.0f;      // sanitises to 1
    live.clean.amount = 1.0f;          // ... which is the live value: no change, no lock

    const auto applied = applyCandidateTo (live, proposal, true);
    std::array<bool, numModules> expected {};
    expected[moduleDynamics] = expected[moduleMaximizer] = expected[moduleColor] = true;
    EXPECT_EQ (applied.locked, expected);
    EXPECT_EQ (applied.glue.ratio, 2.0f);
    EXPECT_EQ (applied.maximizer.release, 90.0f);
    EXPECT_EQ (applied.color, live.color);

    // Applying again changes nothing.
    const auto again = applyCandidateTo (applied, proposal, true);
    EXPECT_TRUE (sameSavedForm (again, applied));
    EXPECT_EQ (again.locked, applied.locked);

    // Without the option only the values move.
    const auto unlockedApply = applyCandidateTo (live, proposal, false);
    EXPECT_EQ (unlockedApply.locked, live.locked);
    EXPECT_EQ (unlockedApply.glue.ratio, 2.0f);
}

} // namespace candidateMergeTest
