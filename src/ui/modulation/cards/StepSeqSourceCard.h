#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class StepSequencerSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The step sequencer card: the bar editor of the steps, the free rate or synced step length,
    the number of steps and the smooth toggle. */
std::unique_ptr<SourceCardBase> makeStepSeqSourceCard (StepSequencerSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
