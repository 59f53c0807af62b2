#pragma once

// An Ambrel node of a real project with its editor shown on the desktop: the panel's own timer
// stopped (tests drive frames), its reports recorded, and the moves a musician makes with the
// mouse and keyboard synthesized through the window.

#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/FourOscPlugin.h"
#include "ui/editors/instruments/AmbrelEditorPanel.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"

namespace orvel::test
{

struct AmbrelEditorFixture : InstrumentEditorFixture<AmbrelEditorPanel>
{
    AmbrelEditorFixture()
    {
        node = project->loadInternalPluginAsNode ("ambrel");
        synth = node != nullptr ? dynamic_cast<engine::FourOscPlugin*> (node->getPlugin()) : nullptr;
        // A new Ambrel starts on a random preset; the tests start on "Velvet".
        applyAmbrelPreset (synth, velvetPreset);
    }

    static constexpr int velvetPreset = 1;

    AmbrelEditorPanel& openPanel (int width = 1000, int height = 558, CompositionNode* shown = nullptr)
    {
        return showPanel (width, height, shown);
    }

    /** The path of the node tree's "AmbrelPatch" child as the change watch names it. */
    std::string patchPath() const { return InstrumentEditorFixture::patchPath ("AmbrelPatch"); }

    engine::FourOscPlugin* synth = nullptr;
};

} // namespace orvel::test
