#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace orvel
{

/** One MIDI controller bound to a target. */
struct MidiCCBinding
{
    int ccNumber = -1;                  // 0..127; -1 until learnt
    int channel = 0;                    // 1..16; 0 means any channel
    juce::String targetType;            // kind of target, chosen by the caller
    juce::String targetId;              // identity of the target within its kind
    juce::String displayName;
    std::function<void (float)> apply;  // the action (0..1); never saved
};

/** MIDI learn and the controller bindings, saved as "MidiCCBindings" (one "Binding" child per
    binding, in order).

    startLearning arms a target; the next controller offered to handleController is bound to it
    (replacing bindings of the same controller on that channel or on any channel) and applied at
    once. Otherwise handleController drives every binding of that controller on that channel or
    on channel 0. Everything runs on the message thread; only the listener list is guarded, by a
    recursive lock that is held while listeners are called. */
class MidiCCBindingManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void learnStateChanged (bool isLearning) { juce::ignoreUnused (isLearning); }
        virtual void bindingsChanged() {}
    };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Arms (or re-arms) learning for the template's target, display name and action. */
    void startLearning (const MidiCCBinding& target);
    void cancelLearning();
    bool isLearning() const noexcept { return learning; }

    /** Offers one live controller (number 0..127, value 0..127, channel 1..16); true when a
        binding took it (or learning bound it), so it goes no further. */
    bool handleController (int ccNumber, int value, int channel);

    const std::vector<MidiCCBinding>& getBindings() const noexcept { return bindings; }
    /** The same list for owners that attach value callbacks to loaded bindings. */
    std::vector<MidiCCBinding>& getBindings() noexcept { return bindings; }
    /** Appends a binding as a loaded file would; listeners are not told. */
    void addBinding (MidiCCBinding binding) { bindings.push_back (std::move (binding)); }
    /** Ignores an index outside 0..count - 1. */
    void removeBinding (int index);
    void clearBindings();
    /** Removes every binding of exactly this target; listeners are told even when none matched. */
    void removeBindingsForTarget (const juce::String& targetType, const juce::String& targetId);

    juce::ValueTree toValueTree() const;
    /** Replaces every binding by the children of a "MidiCCBindings" tree (restored bindings have no
        action) and tells the listeners; any other tree leaves the list empty and tells nobody. */
    void fromValueTree (const juce::ValueTree& tree);

private:
    void notifyLearnState (bool isLearning);
    void notifyBindingsChanged();

    std::vector<MidiCCBinding> bindings;
    bool learning = false;
    MidiCCBinding pending;
    std::vector<Listener*> listeners;
    juce::CriticalSection listenerLock;
};

} // namespace orvel
