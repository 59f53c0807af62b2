#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class RandomSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The random card: sample and hold, smooth or noise mode, rate and smoothness. */
std::unique_ptr<SourceCardBase> makeRandomSourceCard (RandomSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
