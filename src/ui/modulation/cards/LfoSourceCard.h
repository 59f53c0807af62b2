#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class LFOSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The LFO card: the six waveform buttons, the free rate or synced division, phase, and the
    bipolar and unipolar toggles. */
std::unique_ptr<SourceCardBase> makeLfoSourceCard (LFOSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
