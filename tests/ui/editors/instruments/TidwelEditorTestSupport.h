#pragma once

// A Tidwel node of a real project with its editor shown on the desktop (see InstrumentEditorTestKit.h).

#include "audio/instruments/TidwelPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/EngineIDs.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/instruments/TidwelEditorPanel.h"

namespace orvel::test
{

struct TidwelEditorFixture : InstrumentEditorFixture<TidwelEditorPanel>
{
    TidwelEditorFixture()
    {
        node = project->loadInternalPluginAsNode ("tidwel");
        synth = node != nullptr ? dynamic_cast<TidwelPlugin*> (node->getPlugin()) : nullptr;
        // A new Tidwel starts on a random preset; the tests start on "Morphscape".
        applyTidwelPreset (synth, 0);
    }

    TidwelEditorPanel& openPanel (int width = 1100, int height = 576, CompositionNode* shown = nullptr)
    {
        return showPanel (width, height, shown);
    }

    std::string patchPath() const { return InstrumentEditorFixture::patchPath ("TidwelPatch"); }

    /** A wavetable synth made outside the program's loaders, without the named parameters. */
    engine::Plugin::Ptr makeSynth (const juce::StringArray& parametersLeftOut = {})
    {
        juce::ValueTree state (engine::IDs::PLUGIN);
        state.setProperty (engine::IDs::type, TidwelPlugin::xmlTypeName, nullptr);
        return new TidwelPlugin ({ edit(), state, true }, parametersLeftOut);
    }

    /** Puts another plug-in in the node's place, as an undo or a scene recall does. */
    void replacePlugin (engine::Plugin::Ptr replacement)
    {
        engine::Plugin::Ptr old (node->getPlugin());
        if (old != nullptr)
            old->deleteFromParent();
        node->getTrack()->getPluginList().insertPlugin (replacement, 0, nullptr);
        node->setPlugin (replacement);
        synth = dynamic_cast<TidwelPlugin*> (replacement.get());
    }

    /** The start of one block as the audio thread runs it: the bound settings follow their
        parameters (no audio is asked for). */
    static void processOneBlock (TidwelPlugin& plugin)
    {
        plugin.applyToBuffer (engine::PluginRenderContext {});
    }

    TidwelPlugin* synth = nullptr;
};

} // namespace orvel::test
