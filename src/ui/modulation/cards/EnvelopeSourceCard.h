#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <memory>

namespace orvel
{
class EnvelopeSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The envelope card: the ADSR shape editor and the note source node that triggers the
    envelope, chosen from the nodes the dependencies list. */
std::unique_ptr<SourceCardBase> makeEnvelopeSourceCard (EnvelopeSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

} // namespace orvel::sourceCardKinds
