#pragma once

#include <cstdint>

namespace orvel
{

/** The values of the project's conductor that following Generators read, taken together once per
    tick. Field names follow the project's conductor record. */
struct ConductorSnapshot
{
    bool enabled = false;             // the conductor runs
    std::int32_t chordDegree = 1;     // current chord as a scale degree 1..7
    float energy = 0.5f;              // 0..1, eased toward its target by the project
    float velocityScale = 1.0f;       // multiplier applied with the energy; nothing changes it
};

/** What a Generator reads of the project's conductor. The project implements it over its own
    conductor record and hands it to every Generator it adopts; the record is advanced on the
    clock thread before the nodes tick, so a snapshot taken inside a tick holds the current step. */
class ConductorSource
{
public:
    virtual ~ConductorSource() = default;

    /** Called on the clock thread while a Generator ticks; must not lock or allocate. */
    virtual ConductorSnapshot getConductorSnapshot() const noexcept = 0;
};

} // namespace orvel
