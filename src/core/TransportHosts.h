#pragma once

#include "core/ConductorHost.h"
#include "core/LinkTransportHost.h"
#include "core/MidiClockPassHost.h"
#include "core/ModulationHost.h"
#include "core/SceneTransitionHost.h"
#include "core/SectionArrangementHost.h"
#include "core/SongTransportHost.h"

namespace orvel
{

/** The services of other subsystems the transport and the clock hooks call; each may be null
    (that step is skipped). Not owned: whoever installs them keeps them alive until they are
    replaced or the project is gone. */
struct TransportHosts
{
    SongTransportHost* song = nullptr;
    SectionArrangementHost* arrangement = nullptr;
    ModulationHost* modulation = nullptr;
    ConductorHost* conductor = nullptr;
    SceneTransitionHost* scenes = nullptr;
    LinkTransportHost* link = nullptr;
    MidiClockPassHost* midi = nullptr;
};

} // namespace orvel
