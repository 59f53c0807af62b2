#include "ui/editors/samples/SampleNodeRewire.h"

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"

namespace orvel
{

void SampleNodeRewire::run (OrvelProject* project, const juce::String& oldName, const Steps& steps)
{
    if (project == nullptr)
    {
        if (steps.change)
            steps.change();
        return;
    }

    const bool wasPlaying = project->isPlaying();
    project->stop();
    if (steps.beforeRewire)
        steps.beforeRewire();
    if (steps.unwire)
        steps.unwire (oldName);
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
    run (project, node.name,
         { std::move (beforeRewire),
           [project] (const juce::String& oldName) { project->unwireWaveform (oldName); },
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
    run (project, node.name,
         { std::move (beforeRewire),
           [project] (const juce::String& oldName) { project->unwireSlicer (oldName); },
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
    run (project, node.name,
         { std::move (beforeRewire),
           [project] (const juce::String& oldName) { project->unwireGranular (oldName); },
           std::move (change),
           [project, &node]
           {
               project->wireUpGranular (&node);
               project->updateGranularRouting (&node);
           } });
}

} // namespace orvel
