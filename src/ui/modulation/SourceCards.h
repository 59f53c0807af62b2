#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <memory>

namespace orvel
{

class ModSource;
class ModulationMatrix;

/** Builds the card of a modulation source: the body that edits the source's kind inside the
    common frame. Null for a null source or a kind outside the eleven. The card writes through
    the kind's setters and atomics on the message thread, and never after its source has left
    the matrix. The envelope, follower, sidechain and macro knob cards keep a copy of the
    dependencies; the others ignore them. */
std::unique_ptr<SourceCardBase> createSourceCard (ModSource* source, ModulationMatrix* matrix, SourcePanelDeps deps);

} // namespace orvel
