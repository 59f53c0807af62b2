/*
 * Keeps a track's plug-in chain as an ordered array alongside the PLUGIN children of the track's
 * tree. Restoring creates plug-ins from the trees, and inserting or removing changes tree, array
 * and ownerTrack together before marking the edit structurally dirty. The tree can hold plug-ins
 * that could not be created, so positions in the array and in the tree may differ.
 */
#include "engine/model/PluginList.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace orvel::engine
{

PluginList::PluginList (AudioTrack& t) : track (t) {}

PluginList::~PluginList()
{
    releaseAll();
}

void PluginList::releaseAll()
{
    // Plug-ins are shared references that may outlive this list, so the back pointer is cleared,
    // but only where it still names this track.
    for (auto* p : plugins)
        if (p->ownerTrack == &track)
            p->ownerTrack = nullptr;
    plugins.clear();
}

void PluginList::restoreFromState()
{
    auto& edit = track.getEdit();
    auto& manager = edit.getEngine().getPluginManager();

    for (auto child : track.state)
    {
        if (! child.hasType (IDs::PLUGIN))
            continue;

        if (auto p = manager.createPluginFromState (edit, child, false))
        {
            p->ownerTrack = &track;
            plugins.add (p);
        }
        else
        {
            // The child tree is left in place, so the unknown plug-in's settings are saved again
            // with the edit.
            edit.noteUnknownPluginState (child[IDs::type].toString());
        }
    }
}

juce::Array<Plugin*> PluginList::getPlugins() const
{
    juce::Array<Plugin*> list;
    for (auto* p : plugins)
        list.add (p);
    return list;
}

bool PluginList::insertPlugin (const Plugin::Ptr& plugin, int index, void*)
{
    if (plugin == nullptr || &plugin->getEdit() != &track.getEdit() || ! track.isPartOfEdit())
        return false;

    const Edit::ScopedStructureChange change (track.getEdit());

    // Leaving the old chain comes before the index is checked, so the index refers to the chain
    // without the plug-in. Moving A to index 2 in A, B, C leaves B, C; 2 is then out of range, and
    // the result is B, C, A.
    if (plugin->ownerTrack != nullptr)
        plugin->ownerTrack->getPluginList().removePlugin (plugin);

    // A tree can have only one parent, so one still attached elsewhere is taken out first.
    auto parent = plugin->state.getParent();
    if (parent.isValid())
        parent.removeChild (plugin->state, nullptr);

    if (! juce::isPositiveAndBelow (index, plugins.size()))
        index = plugins.size();

    // Place the tree before the tree of the plug-in now at that index, so unknown saved
    // plug-ins keep their place relative to their neighbours.
    const int treeIndex = index < plugins.size() ? track.state.indexOf (plugins[index]->state) : -1;
    // With the tree holding P1, an unknown plug-in and P2, the array is P1, P2. Inserting at 1
    // finds P2 at child 2, so the new tree lands after the unknown one.
    track.state.addChild (plugin->state, treeIndex, nullptr);

    plugins.insert (index, plugin);
    plugin->ownerTrack = &track;
    track.getEdit().markStructurallyDirty();
    return true;
}

void PluginList::removePlugin (const Plugin::Ptr& plugin)
{
    if (plugin == nullptr || ! plugins.contains (plugin.get()))
        return;

    track.state.removeChild (plugin->state, nullptr);
    plugin->ownerTrack = nullptr;
    plugins.removeObject (plugin.get());
    track.getEdit().markStructurallyDirty();
}

VolumeAndPanPlugin* PluginList::getVolumePlugin() const
{
    // Searches from the end, so the last volume plug-in in the chain is returned when there are
    // several.
    for (int i = plugins.size(); --i >= 0;)
        if (auto* v = dynamic_cast<VolumeAndPanPlugin*> (plugins[i].get()))
            return v;
    return nullptr;
}

LevelMeterPlugin* PluginList::getLevelMeterPlugin() const
{
    for (int i = plugins.size(); --i >= 0;)
        if (auto* m = dynamic_cast<LevelMeterPlugin*> (plugins[i].get()))
            return m;
    return nullptr;
}

} // namespace orvel::engine
