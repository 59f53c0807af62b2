#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class AutomationSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The automation card: the breakpoint lane editor of the source, without a live scope. */
std::unique_ptr<SourceCardBase> makeAutomationSourceCard (AutomationSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
