#pragma once

// A built-in effect's node in a real project with its editor shown on the desktop (see
// InstrumentEditorTestKit.h): loaded as the program loads it, by its effect id.

#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"

namespace orvel::test
{

struct InternalEffectEditorFixture : InstrumentEditorFixture<InternalEffectEditorPanel>
{
    /** Loads a new node of the effect and shows its editor. */
    InternalEffectEditorPanel& openEffect (const juce::String& effectId, int width = 1000, int height = 400)
    {
        closePanel();
        node = project->loadInternalEffectAsNode (effectId);
        EXPECT_NE (node, nullptr) << effectId;
        return showPanel (width, height, nullptr);
    }

    engine::Plugin& plugin() const { return *node->getPlugin(); }

    engine::AutomatableParameter& parameter (const juce::String& id) const
    {
        auto p = plugin().getAutomatableParameterByID (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** Puts another plug-in in the node's place, as an undo or a scene recall does. */
    void replacePlugin (engine::Plugin::Ptr replacement)
    {
        engine::Plugin::Ptr old (node->getPlugin());
        if (old != nullptr)
            old->deleteFromParent();
        node->getTrack()->getPluginList().insertPlugin (replacement, 0, nullptr);
        node->setPlugin (replacement);
    }

    std::string patchPath() const { return InstrumentEditorFixture::patchPath ("InternalEffectPatch"); }
};

} // namespace orvel::test
