#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class MiniNotationSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The mini-notation card: the pattern text (committed on Return and when it loses the focus),
    rate and smoothing. */
std::unique_ptr<SourceCardBase> makeMiniNotationSourceCard (MiniNotationSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
