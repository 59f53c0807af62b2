/*
 * Binds incoming MIDI controllers to caller-supplied actions and keeps the list that is saved and
 * restored as a tree. startLearning stores a target in pending and arms learning; handleController
 * then either completes that binding or runs the actions of the matching ones with the value
 * scaled to 0..1. The removing and clearing methods edit the same vector and then tell the
 * listeners. Restored bindings do nothing until an owner attaches an action.
 */
#include "core/control/MidiCCBindingManager.h"

#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
const juce::Identifier bindingsType ("MidiCCBindings");
const juce::Identifier bindingType ("Binding");
const juce::Identifier ccNumberKey ("ccNumber");
const juce::Identifier channelKey ("channel");
const juce::Identifier targetTypeKey ("targetType");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier displayNameKey ("displayName");

// A binding for CC 7 on channel 0 takes CC 7 from channel 3 as well, while one on channel 2 does
// not. Learning uses the same test to find what it replaces.
bool bindingTakes (const MidiCCBinding& binding, int ccNumber, int channel)
{
    return binding.ccNumber == ccNumber && (binding.channel == 0 || binding.channel == channel);
}
} // namespace

void MidiCCBindingManager::addListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void MidiCCBindingManager::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void MidiCCBindingManager::notifyLearnState (bool isLearning)
{
    // The lock is re-entrant, so a listener may add or remove listeners from inside the call; such
    // changes count from the next notification.
    const juce::ScopedLock lock (listenerLock);
    // A copy, so a listener that removes itself does not disturb the walk.
    const auto current = listeners;
    for (auto* listener : current)
        listener->learnStateChanged (isLearning);
}

void MidiCCBindingManager::notifyBindingsChanged()
{
    const juce::ScopedLock lock (listenerLock);
    const auto current = listeners;
    for (auto* listener : current)
        listener->bindingsChanged();
}

//==============================================================================
void MidiCCBindingManager::startLearning (const MidiCCBinding& target)
{
    // Starting from a default binding drops any number and channel the template carries;
    // handleController fills them in from the controller that arrives.
    pending = MidiCCBinding {};
    pending.targetType = target.targetType;
    pending.targetId = target.targetId;
    pending.displayName = target.displayName;
    pending.apply = target.apply;
    learning = true;
    notifyLearnState (true);
    ORVEL_LOG_INFO ("MIDI Learn started for: %s", pending.displayName.toRawUTF8());
}

void MidiCCBindingManager::cancelLearning()
{
    learning = false;
    notifyLearnState (false);
    ORVEL_LOG_INFO ("MIDI Learn cancelled");
}

bool MidiCCBindingManager::handleController (int ccNumber, int value, int channel)
{
    // Value 0 gives 0, 64 gives about 0.504 and 127 gives exactly 1.
    const float normalised = (float) value / 127.0f;

    if (learning)
    {
        pending.ccNumber = ccNumber;
        pending.channel = channel;
        // The old bindings go before the new one is added, or the new one would match and be
        // erased too. Learning CC 7 on channel 2 removes CC 7 on channels 2 and 0 but keeps it on
        // channel 3.
        bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                        [&] (const MidiCCBinding& b) { return bindingTakes (b, ccNumber, channel); }),
                        bindings.end());
        bindings.push_back (pending);
        // Cleared before anyone is told, so a listener that asks isLearning sees false.
        learning = false;
        ORVEL_LOG_INFO ("MIDI Learn: CC%d -> %s", ccNumber, pending.displayName.toRawUTF8());

        notifyLearnState (false);
        notifyBindingsChanged();

        // A copy: the action may start learning again or edit the bindings.
        const auto action = pending.apply;
        if (action)
            action (normalised);
        return true;
    }

    if (bindings.empty())
        return false;

    // The actions are collected first, so an action that edits the list cannot invalidate the walk.
    std::vector<std::function<void (float)>> actions;
    bool taken = false;
    for (const auto& binding : bindings)
    {
        if (! bindingTakes (binding, ccNumber, channel))
            continue;
        // Set even without an action, so a restored binding that has none yet still consumes the
        // controller.
        taken = true;
        if (binding.apply)
            actions.push_back (binding.apply);
    }

    for (const auto& action : actions)
        action (normalised);
    return taken;
}

//==============================================================================
void MidiCCBindingManager::removeBinding (int index)
{
    if (index < 0 || index >= (int) bindings.size())
        return;
    // Later bindings move down by one index, so indices a caller took earlier no longer fit.
    bindings.erase (bindings.begin() + index);
    notifyBindingsChanged();
}

void MidiCCBindingManager::clearBindings()
{
    bindings.clear();
    notifyBindingsChanged();
}

void MidiCCBindingManager::removeBindingsForTarget (const juce::String& targetType, const juce::String& targetId)
{
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&] (const MidiCCBinding& b)
                                    { return b.targetType == targetType && b.targetId == targetId; }),
                    bindings.end());
    notifyBindingsChanged();
}

//==============================================================================
juce::ValueTree MidiCCBindingManager::toValueTree() const
{
    juce::ValueTree tree (bindingsType);
    for (const auto& binding : bindings)
    {
        juce::ValueTree child (bindingType);
        child.setProperty (ccNumberKey, binding.ccNumber, nullptr);
        child.setProperty (channelKey, binding.channel, nullptr);
        child.setProperty (targetTypeKey, binding.targetType, nullptr);
        child.setProperty (targetIdKey, binding.targetId, nullptr);
        child.setProperty (displayNameKey, binding.displayName, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void MidiCCBindingManager::fromValueTree (const juce::ValueTree& tree)
{
    bindings.clear();
    if (! tree.hasType (bindingsType))
        return;

    for (const auto& child : tree)
    {
        MidiCCBinding binding;
        // A child without a number gets -1, which no controller of 0..127 matches; it still takes
        // its place in the list.
        binding.ccNumber = readTreeInt (child, ccNumberKey, -1);
        binding.channel = readTreeInt (child, channelKey, 0);
        binding.targetType = readTreeString (child, targetTypeKey);
        binding.targetId = readTreeString (child, targetIdKey);
        binding.displayName = readTreeString (child, displayNameKey);
        bindings.push_back (std::move (binding));
    }
    // Told once the whole list is in place, so a listener can attach actions through getBindings
    // during this call.
    notifyBindingsChanged();
}

} // namespace orvel
