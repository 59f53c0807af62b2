/*
 * Keeps a rack's plug-in objects in step with the plug-in trees under its state. The constructor
 * builds objects from saved trees and then listens to the state; addPlugin changes both sides,
 * while removal goes through the tree and the child-removed callback drops the matching object.
 * Plug-in trees move without the undo manager, unlike changes of the rack's name. Channel counts
 * and pin names are worked out on request from the first and last plug-in.
 */
#include "engine/model/RackType.h"

#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/RackInstance.h"
#include "engine/model/RackTypeList.h"

namespace orvel::engine
{

RackType::Ptr RackType::createTypeToWrapPlugins (const juce::Array<Plugin*>& toWrap, Edit& edit)
{
    if (toWrap.isEmpty())
        return {};
    // Everything is checked before anything changes, so a refused call creates no rack and moves
    // no plug-in.
    for (auto* p : toWrap)
        if (p == nullptr || &p->getEdit() != &edit || dynamic_cast<RackInstance*> (p) != nullptr
            || edit.getRackList().findRackContaining (*p) != nullptr)
            return {};

    const Edit::ScopedStructureChange change (edit);
    auto rack = edit.getRackList().addRackType (toWrap.getFirst()->getName() + " Rack");
    for (auto* p : toWrap)
        rack->addPlugin (p);
    return rack;
}

// Members are initialised in declaration order, state, edit, then rackID, so claimItemID runs on
// an edit and a tree that are already set.
RackType::RackType (Edit& e, const juce::ValueTree& v) : state (v), edit (e), rackID (edit.claimItemID (state))
{
    auto& manager = edit.getEngine().getPluginManager();
    for (auto child : state)
    {
        if (! child.hasType (IDs::PLUGIN))
            continue;
        // A tree that yields no plug-in stays in the state, so plugins can be shorter than the
        // list of PLUGIN children and their indices may differ.
        if (auto p = manager.createPluginFromState (edit, child, false))
            plugins.add (p);
        else
            edit.noteUnknownPluginState (child[IDs::type].toString());
    }
    state.addListener (this);
}

RackType::~RackType()
{
    state.removeListener (this);
}

RackType::WindowState::WindowState (RackType& r) : PluginWindowState (r.getEdit().getEngine()), rack (r) {}

RackType::WindowState& RackType::getWindowState()
{
    if (windowState == nullptr)
        windowState = std::make_unique<WindowState> (*this);
    return *windowState;
}

void RackType::releaseAll()
{
    // Only the objects go; their trees stay under the state.
    plugins.clear();
}

juce::String RackType::getName() const
{
    return state[IDs::name].toString();
}

void RackType::setName (const juce::String& name)
{
    state.setProperty (IDs::name, name, &edit.getUndoManager());
    edit.markChanged();
}

juce::Array<Plugin*> RackType::getPlugins() const
{
    juce::Array<Plugin*> list;
    for (auto* p : plugins)
        list.add (p);
    return list;
}

bool RackType::containsPlugin (const Plugin* p) const
{
    return p != nullptr && plugins.contains (p);
}

bool RackType::addPlugin (const Plugin::Ptr& plugin)
{
    // Racks do not nest: an instance inside a rack would play nothing.
    if (plugin == nullptr || &plugin->getEdit() != &edit || containsPlugin (plugin.get())
        || dynamic_cast<RackInstance*> (plugin.get()) != nullptr)
        return false;
    if (auto* other = edit.getRackList().findRackContaining (*plugin); other != nullptr && other != this)
        return false;

    const Edit::ScopedStructureChange change (edit);
    plugin->deleteFromParent();
    // A ValueTree can have only one parent, so any parent left at this point must let go before
    // the append below.
    if (auto parent = plugin->state.getParent(); parent.isValid())
        parent.removeChild (plugin->state, nullptr);

    plugins.add (plugin);
    state.appendChild (plugin->state, nullptr);
    edit.markStructurallyDirty();
    return true;
}

void RackType::removePlugin (const Plugin::Ptr& plugin)
{
    if (plugin != nullptr && containsPlugin (plugin.get()))
        state.removeChild (plugin->state, nullptr); // the listener drops the object
}

void RackType::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // A plug-in's tree leaving the rack (removed, or inserted into a track) takes the plug-in along.
    if (parent != state || ! child.hasType (IDs::PLUGIN))
        return;
    // Counting down keeps the remaining indices right when an entry is removed.
    for (int i = plugins.size(); --i >= 0;)
    {
        if (plugins[i]->state == child)
        {
            plugins.remove (i);
            edit.markStructurallyDirty();
        }
    }
}

int RackType::getNumAudioInputs() const
{
    return plugins.isEmpty() ? 2 : juce::jmax (0, plugins.getFirst()->getNumInputChannels());
}

int RackType::getNumAudioOutputs() const
{
    return plugins.isEmpty() ? 2 : juce::jmax (0, plugins.getLast()->getNumOutputChannels());
}

juce::StringArray RackType::getInputNames() const
{
    // With the MIDI pin at index 0, audio channel k lands at index k, the same as its pin number.
    juce::StringArray names { "MIDI In" };
    for (int k = 1; k <= getNumAudioInputs(); ++k)
        names.add ("In " + juce::String (k));
    return names;
}

juce::StringArray RackType::getOutputNames() const
{
    juce::StringArray names { "MIDI Out" };
    for (int k = 1; k <= getNumAudioOutputs(); ++k)
        names.add ("Out " + juce::String (k));
    return names;
}

} // namespace orvel::engine
