#pragma once

#include "core/seams/MidiClockPassHost.h"

namespace orvel
{

class OrvelProject;

/** The project's own MIDI side of the clock hooks: drains the project's MIDI taps into its
    graph and drives its MIDI Output nodes' beat clock. Installed by every project, so a
    default project plays tapped MIDI and sends MIDI clock without further set-up.

    Only forwards: no allocation and no lock beyond the graph lock the callers already hold. */
class ProjectMidiClockPass final : public MidiClockPassHost
{
public:
    explicit ProjectMidiClockPass (OrvelProject& owner) noexcept : project (owner) {}

    void processMidiTaps() override;
    void updateMidiClockOutputs (bool running, double beat) override;

private:
    OrvelProject& project;
};

} // namespace orvel
