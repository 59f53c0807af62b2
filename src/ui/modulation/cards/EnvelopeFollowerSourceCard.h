#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <memory>

namespace orvel
{
class EnvelopeFollowerSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The envelope follower card: the Plugin node it follows (its level measurer found through
    the dependencies), attack, release and sensitivity. */
std::unique_ptr<SourceCardBase> makeEnvelopeFollowerSourceCard (EnvelopeFollowerSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

} // namespace orvel::sourceCardKinds
