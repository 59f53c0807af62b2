#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel::engine
{

/** The edit's way of making plug-ins: by type name, or from a saved state tree (copied, so
    the new plug-in owns its own tree and gets a fresh id if its id is taken). Message thread. */
class PluginCache
{
public:
    explicit PluginCache (Edit& e) : edit (e) {}

    Plugin::Ptr createNewPlugin (const juce::String& typeName, const juce::PluginDescription& description = {});
    Plugin::Ptr createNewPlugin (const juce::ValueTree& savedState);

    /** The plug-in with this id in any of the edit's tracks, or none. */
    Plugin::Ptr getPluginFor (EditItemID) const;

private:
    Edit& edit;

    JUCE_DECLARE_NON_COPYABLE (PluginCache)
};

} // namespace orvel::engine
