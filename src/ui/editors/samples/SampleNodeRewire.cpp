/*
 * Wraps a change to a sample node in a stop, unwire, rewire and restart of the project. The three
 * reload functions differ only in the project calls they supply; run fixes the order and skips
 * steps that are empty. It all happens synchronously, so the change has been made and the node
 * routed again when a reload returns.
 */
#include "ui/editors/samples/SampleNodeRewire.h"

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"

namespace orvel
{

void SampleNodeRewire::run (OrvelProject* project, const Steps& steps)
{
    // With no project there are no tracks to let go of, so beforeRewire is skipped too. The reload
    // functions rely on this return: their unwire and wire steps use the project pointer without a
    // check.
    if (project == nullptr)
    {
        if (steps.change)
            steps.change();
        return;
    }

    // Has to be read before stop, which would otherwise hide that the project was playing.
    const bool wasPlaying = project->isPlaying();
    project->stop();
    if (steps.beforeRewire)
        steps.beforeRewire();
    // Comes before the change so that unwiring still sees the node as it was when wired.
    if (steps.unwire)
        steps.unwire();
    if (steps.change)
        steps.change();
    if (steps.wire)
        steps.wire();
    if (wasPlaying)
        project->play();
}

void SampleNodeRewire::reloadWaveform (OrvelProject* project, Waveform& node, std::function<void()> beforeRewire,
                                       std::function<void()> change)
{
    // The steps hold the node by reference, which is fine because run finishes with them before it
    // returns.
    run (project,
         { std::move (beforeRewire),
           [project, &node] { project->unwireWaveform (node); },
           std::move (change),
           [project, &node]
           {
               project->wireUpWaveform (&node);
               project->updateWaveformRouting (&node);
           } });
}

void SampleNodeRewire::reloadSlicer (OrvelProject* project, Slicer& node, std::function<void()> beforeRewire,
                                     std::function<void()> change)
{
    run (project,
         { std::move (beforeRewire),
           [project, &node] { project->unwireSlicer (node); },
           std::move (change),
           [project, &node]
           {
               project->wireUpSlicer (&node);
               project->updateSlicerRouting (&node);
           } });
}

void SampleNodeRewire::reloadGranular (OrvelProject* project, Granular& node, std::function<void()> beforeRewire,
                                       std::function<void()> change)
{
    run (project,
         { std::move (beforeRewire),
           [project, &node] { project->unwireGranular (node); },
           std::move (change),
           [project, &node]
           {
               project->wireUpGranular (&node);
               project->updateGranularRouting (&node);
           } });
}

} // namespace orvel
