#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <memory>

namespace orvel
{
class AudioSidechainSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The audio sidechain card: the Plugin node it listens to (its level measurer found through
    the dependencies), envelope or gate mode, threshold and the ADSR shape. */
std::unique_ptr<SourceCardBase> makeAudioSidechainSourceCard (AudioSidechainSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

} // namespace orvel::sourceCardKinds
