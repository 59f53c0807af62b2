/*
 * Passes plug-in creation on to the engine's plug-in manager and looks plug-ins up by ID; a saved
 * state is copied first, so the caller's tree is not shared.
 */
#include "engine/plugins/PluginCache.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"

namespace orvel::engine
{

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& typeName, const juce::PluginDescription& description)
{
    return edit.getEngine().getPluginManager().createNewPlugin (edit, typeName, description);
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::ValueTree& savedState)
{
    return edit.getEngine().getPluginManager().createPluginFromState (edit, savedState.createCopy(), false);
}

Plugin::Ptr PluginCache::getPluginFor (EditItemID id) const
{
    // Walks the tracks' plug-in lists in order and returns the first match.
    for (auto* track : edit.getAudioTracks())
        for (auto* p : track->getPluginList())
            if (p->getItemID() == id)
                return p;
    return {};
}

} // namespace orvel::engine
