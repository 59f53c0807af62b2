#include "core/project/ProjectRandomizer.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/MainComponent.h"

namespace orvel
{

void MainComponent::randomizeProject()
{
    randomizeProject (juce::Random::getSystemRandom());
}

void MainComponent::randomizeProject (juce::Random& random)
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    promptToSaveIfDirty ([safeThis, &random]
                         {
                             auto* self = safeThis.getComponent();
                             if (self == nullptr)
                                 return;
                             self->deleteRecoveryFile();
                             self->resetForNewProject();
                             self->ensureMixerNode();

                             ProjectRandomizer randomizer (*self->project, random,
                                                           ProjectRandomizer::Libraries::fromFactory());
                             randomizer.build ([self] (const juce::String& base) { return self->makeNodeName (base); });

                             // The replaced project is gone for good: one snapshot, counted as saved.
                             self->rebuildCanvasFromProject();
                             // The drawn project has no view of its own; the last project's view
                             // would leave the start of its chains off screen. Show all of it.
                             if (self->canvas != nullptr && self->canvas->hasBeenLaidOut())
                                 self->canvas->fitAll();
                             self->currentProjectFile = juce::File();
                             self->undoHistory.clear();
                             self->markProjectModified();
                             self->undoHistory.markSaved();
                             self->updateMasterKeyControls();
                             self->updateWindowTitle();
                             self->setStatusText ("Randomized project loaded");
                         });
}

} // namespace orvel
