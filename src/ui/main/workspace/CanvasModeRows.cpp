/*
 * Switches the visibility of the window's parts when another workspace replaces the canvas or
 * gives way to it. The parts are looked up through the context at the time of the call, so ones
 * created after this object are included and missing ones are skipped.
 */
#include "ui/main/workspace/CanvasModeRows.h"

#include "ui/framework/PanelSplitter.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

CanvasModeRows::CanvasModeRows (Context contextToUse) : context (std::move (contextToUse))
{
}

void CanvasModeRows::show (bool canvasMode)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &context.canvasArea, context.transport.get(), context.toolbar.get(),
                                                                          context.scenes.get(), &context.statusLine })
        if (c != nullptr)
            c->setVisible (canvasMode);
    // Returning to canvas mode must not bring up a strip that is not active.
    if (auto& qwertyStrip = context.qwertyStrip)
        qwertyStrip->setVisible (canvasMode && qwertyStrip->isActive());
    // The docked panels are only hidden here; a return to canvas mode leaves their visibility as
    // it is.
    if (canvasMode)
        return;

    for (juce::Component* c : std::initializer_list<juce::Component*> { context.modulation.getPanel(),
                                                                          static_cast<juce::Component*> (context.modulation.getSplitter()),
                                                                          context.panels.getEditorViewport(), context.panels.getMixerPanel() })
        if (c != nullptr)
            c->setVisible (false);
    if (context.presets != nullptr)
    {
        auto none = juce::Rectangle<int>();
        context.presets->layout (none, false);
    }
}

} // namespace orvel
