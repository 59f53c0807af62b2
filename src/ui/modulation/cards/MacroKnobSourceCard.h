#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <memory>

namespace orvel
{
class MacroKnobSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The macro knob card: the value knob (following a value moved elsewhere), MIDI learn
    through the project's binding manager from the dependencies, the learnt controller and the
    centred toggle. */
std::unique_ptr<SourceCardBase> makeMacroKnobSourceCard (MacroKnobSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

} // namespace orvel::sourceCardKinds
