/*
 * Keeps a plug-in's settings in its state tree and hands the rendering thread what it needs
 * through atomics. Bound parameters and settings write tree properties through the edit's undo
 * manager, and the tree listener brings the live copy of the enabled flag up to date. Curve
 * activity and modulation changes on the message thread lead to a freshly built parameter list,
 * which is published by pointer and read by updateAutomation once per block. The replaced list is
 * retired rather than changed in place.
 */
#include "engine/plugins/Plugin.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/model/PluginList.h"
#include "engine/model/RackTypeList.h"
#include "engine/model/TempoSequence.h"

#include <algorithm>

namespace orvel::engine
{

Plugin::Plugin (const PluginCreationInfo& info) : state (info.state), edit (info.edit)
{
    jassert (state.hasType (IDs::PLUGIN));
    itemID = edit.claimItemID (state);
    enabled.referTo (state, IDs::enabled, getUndoManager(), true);
    // The rendering thread reads this copy, as the cached value belongs to the message thread.
    enabledLive = enabled.get();
    state.addListener (this);
    windowState = std::make_unique<WindowState> (*this);
}

Plugin::~Plugin()
{
    // The window goes first, while the parameters and state behind it still exist.
    windowState->deleteWindow();
    automatedLive = nullptr;
    // A parameter may outlive its plug-in (callers hold references): its curve must not call back.
    for (auto* p : getAutomatableParameters())
        if (auto* curve = p->getCurve())
            curve->onActivityChanged = nullptr;
    state.removeListener (this);
    clearAutomatableParameters();
}

namespace
{
const juce::Identifier pluginWindowXID ("windowX");
const juce::Identifier pluginWindowYID ("windowY");
} // namespace

Plugin::WindowState::WindowState (Plugin& p) : PluginWindowState (p.getEdit().getEngine()), plugin (p)
{
    // Just a position is stored, so the restored rectangle has zero size; if either coordinate is
    // missing, the bounds stay as the base class set them.
    if (p.state.hasProperty (pluginWindowXID) && p.state.hasProperty (pluginWindowYID))
        lastWindowBounds = juce::Rectangle<int> ((int) p.state[pluginWindowXID], (int) p.state[pluginWindowYID], 0, 0);
}

void Plugin::WindowState::setLastWindowBounds (juce::Rectangle<int> bounds)
{
    PluginWindowState::setLastWindowBounds (bounds);
    // Not an undoable edit: moving a window is no change to the music.
    plugin.state.setProperty (pluginWindowXID, bounds.getX(), nullptr);
    plugin.state.setProperty (pluginWindowYID, bounds.getY(), nullptr);
}

void Plugin::showWindowExplicitly()
{
    windowState->showWindowExplicitly();
}

juce::UndoManager* Plugin::getUndoManager() const noexcept
{
    return &edit.getUndoManager();
}

void Plugin::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
    enabledLive = shouldBeEnabled;
}

EditItemID Plugin::getSidechainSourceID() const
{
    return EditItemID::fromVar (state[IDs::sidechainSourceID]);
}

void Plugin::setSidechainSourceID (EditItemID source)
{
    // Choosing the same source again adds no undo step and does not mark the edit structurally
    // dirty.
    if (source == getSidechainSourceID())
        return;
    // An invalid ID means no source and is stored as an absent property.
    if (source.isValid())
        state.setProperty (IDs::sidechainSourceID, source.toVar(), getUndoManager());
    else
        state.removeProperty (IDs::sidechainSourceID, getUndoManager());
    edit.markStructurallyDirty();
}

namespace
{
const juce::Identifier inputWiringID ("inputWiring");
}

bool Plugin::hasInputWires() const
{
    return state.hasProperty (inputWiringID);
}

void Plugin::guessSidechainRouting()
{
    if (canSidechain())
        state.setProperty (inputWiringID, "1/2,sidechain 3/4", getUndoManager());
}

// Overlapping plans keep the plug-in running: if a new plan takes its use before the old one gives
// its own back, the count goes 1, 2, 1, and deinitialise is not called in between.
void Plugin::addPlanUse (const PluginInitialisationInfo& info)
{
    if (numPlanUses++ == 0)
        initialise (info);
    else
        initialiseWithoutStopping (info);
}

void Plugin::releasePlanUse()
{
    jassert (numPlanUses > 0);
    // The count is tested again because jassert does nothing in release builds, and an extra
    // release must not push it below zero.
    if (numPlanUses > 0 && --numPlanUses == 0)
        deinitialise();
}

void Plugin::deleteFromParent()
{
    if (ownerTrack != nullptr)
        ownerTrack->getPluginList().removePlugin (this);
    else if (auto* rack = edit.getRackList().findRackContaining (*this))
        rack->removePlugin (this);
}

void Plugin::changed()
{
    edit.markChanged();
    // Backwards by index, so a listener may remove itself.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->pluginChanged (*this);
}

// Walks backwards like changed(). juce::Array returns null for an index past the end, so a
// listener that removes several entries during the call leads to a skipped index, not a bad read.
void Plugin::notifyListenersOfDeletion()
{
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->pluginBeingDeleted (*this);
}

juce::Array<juce::Identifier> Plugin::getBoundPropertyNames() const
{
    juce::Array<juce::Identifier> names;
    for (auto* p : getAutomatableParameters())
        if (p->isAttached())
            names.add (p->getBoundPropertyName());
    names.addArray (settings);
    return names;
}

// Bound properties missing from the source keep their present values, and properties this plug-in
// does not bind are ignored.
void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    for (const auto& name : getBoundPropertyNames())
        if (source.hasProperty (name))
            state.setProperty (name, source[name], getUndoManager());
}

AutomatableParameter::Ptr Plugin::addBoundParameter (const juce::String& paramID, const juce::String& name,
                                                     juce::NormalisableRange<float> range, float defaultValue,
                                                     const juce::Identifier& property, const juce::String& unitLabel)
{
    // A deque leaves its existing elements in place when it grows, so references to earlier cached
    // values stay valid as more parameters are added.
    auto& value = boundValues.emplace_back (state, property, getUndoManager(), defaultValue);
    AutomatableParameter::Ptr p = new AutomatableParameter (*this, paramID, name, std::move (range), defaultValue, unitLabel);
    p->attachToCurrentValue (value);
    addAutomatableParameter (p);
    makeAutomatable (*p);
    return p;
}

void Plugin::makeAutomatable (AutomatableParameter& p)
{
    // The curve parent must be set before getCurve() is dereferenced on the next line.
    p.setCurveParent (state, getUndoManager());
    p.getCurve()->onActivityChanged = [this] { rebuildAutomatedParameterList(); };
    // A restored state may already hold an active curve, which is listed here without waiting for
    // an activity callback.
    if (p.hasActiveCurve())
        rebuildAutomatedParameterList();
}

void Plugin::rebuildAutomatedParameterList()
{
    // Stays null when no parameter is automated, modulated or settling, so updateAutomation then
    // costs one atomic load.
    std::unique_ptr<AutomatedList> next;
    const auto list = [&next]() -> AutomatedList&
    {
        if (next == nullptr)
            next = std::make_unique<AutomatedList>();
        return *next;
    };
    for (auto* p : getAutomatableParameters())
        if (p->hasActiveCurve())
            list().parameters.add (p);
    for (auto* p : modulatedParameters)
        list().modulated.add (p);
    // Settling parameters share the modulated list so that applyModulationForBlock still runs for
    // them and passes on the cleared offset.
    for (auto* p : settlingParameters)
        list().modulated.add (p);

    // The new pointer is published before the old list is retired, because the rendering thread
    // may still be walking the old one. The release store pairs with the acquire load in
    // updateAutomation, so a list is seen fully built.
    automatedLive.store (next.get(), std::memory_order_release);
    retiredLists.retire (std::move (automatedList));
    automatedList = std::move (next);
}

// Frees the lists without a waiting period, so the rendering thread must no longer be inside
// updateAutomation for this plug-in.
void Plugin::dropAutomatedLists()
{
    automatedLive.store (nullptr, std::memory_order_release);
    automatedList.reset();
    retiredLists.release (true);
    modulatedParameters.clear();
    settlingParameters.clear();
}

void Plugin::updateAutomation (double editTimeStart, bool automationRead) noexcept
{
    if (auto* list = automatedLive.load (std::memory_order_acquire))
    {
        const auto& tempo = edit.getTempoSequence();
        // Curves go first, so a parameter in both lists has its curve value for this block before
        // its modulation is applied.
        for (auto* p : list->parameters)
            p->updateFromAutomation (editTimeStart, tempo, automationRead);
        for (auto* p : list->modulated)
            p->applyModulationForBlock();
    }
}

// Moves from the current set to the wanted one in three passes: leavers, joiners, then settled
// parameters. With A and B modulated and B and C wanted, A's offset is cleared and A moves to the
// settling list, B is untouched and C is added. A is dropped once it reports itself settled, on
// this call or a later one.
void Plugin::setModulatedParameters (const juce::Array<AutomatableParameter*>& wanted)
{
    bool changed = false;
    for (int i = modulatedParameters.size(); --i >= 0;)
    {
        auto* p = modulatedParameters.getObjectPointerUnchecked (i);
        if (wanted.contains (p))
            continue;
        // Leaves the set: its value goes back to what was set, and it stays listed until the
        // rendering thread has handed that on.
        p->setModulationOffset (0.0f);
        // Added here before it is removed below, so one of the arrays holds a reference to the
        // parameter throughout.
        settlingParameters.addIfNotAlreadyThere (p);
        modulatedParameters.remove (i);
        changed = true;
    }
    for (auto* p : wanted)
    {
        if (p == nullptr || modulatedParameters.contains (p))
            continue;
        modulatedParameters.add (p);
        // A parameter that comes back while settling leaves that list, otherwise the rebuilt list
        // would hold it twice.
        settlingParameters.removeObject (p);
        changed = true;
    }
    for (int i = settlingParameters.size(); --i >= 0;)
        if (settlingParameters.getObjectPointerUnchecked (i)->isModulationSettled())
        {
            settlingParameters.remove (i);
            changed = true;
        }
    if (changed)
        rebuildAutomatedParameterList();
}

void Plugin::settleModulatedParameters()
{
    if (settlingParameters.isEmpty())
        return;
    juce::Array<AutomatableParameter*> wanted;
    for (auto* p : modulatedParameters)
        wanted.add (p);
    // Passing the current set back in means nothing joins or leaves, so just the settled pass can
    // change anything.
    setModulatedParameters (wanted);
}

void Plugin::writeSetting (const juce::Identifier& property, const juce::var& value)
{
    // Registered even when nothing is written, so getBoundPropertyNames and restoring from a tree
    // include it.
    registerSetting (property);
    if (! state.hasProperty (property) || state[property] != value)
        state.setProperty (property, value, getUndoManager());
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == state && property == IDs::enabled)
    {
        // Undo and redo change the tree without going through setEnabled. The cached value listens
        // to the same tree, so it is refreshed by force instead of relying on the order in which
        // listeners are called.
        enabled.forceUpdateOfCachedValue();
        enabledLive = enabled.get();
    }
}

} // namespace orvel::engine
