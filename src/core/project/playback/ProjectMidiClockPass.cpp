/*
 * Passes both clock hooks straight to the project, which does the MIDI work under its own methods.
 */
#include "core/project/playback/ProjectMidiClockPass.h"

#include "core/project/OrvelProject.h"

namespace orvel
{

void ProjectMidiClockPass::processMidiTaps()
{
    project.processMidiTaps();
}

void ProjectMidiClockPass::updateMidiClockOutputs (bool running, double beat)
{
    project.updateMidiClockOutputs (running, beat);
}

} // namespace orvel
