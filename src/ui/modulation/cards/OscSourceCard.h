#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class OscSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The OSC card: the address, learn, the two ends of the range, smoothing and the bipolar
    toggle. */
std::unique_ptr<SourceCardBase> makeOscSourceCard (OscSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
