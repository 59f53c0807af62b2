#pragma once

#include "ui/modulation/SourceCardBase.h"

#include <memory>

namespace orvel
{
class MidiSource;
class ModulationMatrix;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The MIDI card: controller, velocity, pressure or pitch-bend mode, channel, smoothing, learn,
    the status line and the centred toggle. */
std::unique_ptr<SourceCardBase> makeMidiSourceCard (MidiSource* source, ModulationMatrix* matrix);

} // namespace orvel::sourceCardKinds
