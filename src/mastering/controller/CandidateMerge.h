#pragma once

#include "mastering/MasteringState.h"

namespace orvel::mastering
{

/** Copies the fields that belong to one module (its on/off entry included) from `from` into
    `into`. Fields no module owns (quality, bypass, input gain, locks, order) are left alone. */
void copyModuleFields (MasteringState& into, const MasteringState& from, int moduleIndex) noexcept;

/** A proposal shown over the live settings: every module that the live settings do not lock takes
    the proposal's fields; the rest, and everything no module owns, stays live. Sanitised. */
MasteringState mergeCandidate (const MasteringState& proposal, const MasteringState& live);

/** The live settings after applying a proposal: the merge, and with `lockChangedModules` every
    module whose saved form the merge changed becomes locked. Not sanitised beyond the merge. */
MasteringState applyCandidateTo (const MasteringState& live, const MasteringState& proposal, bool lockChangedModules);

} // namespace orvel::mastering
