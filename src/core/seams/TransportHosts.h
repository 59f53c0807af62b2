#pragma once

#include "core/seams/ConductorHost.h"
#include "core/seams/LinkTransportHost.h"
#include "core/seams/MidiClockPassHost.h"
#include "core/seams/ModulationHost.h"
#include "core/seams/SceneTransitionHost.h"
#include "core/seams/SectionArrangementHost.h"
#include "core/seams/SongTransportHost.h"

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
