#include "ui/editors/samples/SampleNodeRewire.h"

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

} // namespace orvel
