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

/** The controller bindings and their saved form "MidiCCBindings" (one "Binding" child per
    binding, in order). This holds the list and reads and writes the tree; learning and
    dispatching live controllers are not part of it yet. Message thread. */
class MidiCCBindingManager
{
public:
    const std::vector<MidiCCBinding>& getBindings() const noexcept { return bindings; }
    void addBinding (MidiCCBinding binding) { bindings.push_back (std::move (binding)); }
    void clearBindings() { bindings.clear(); }

    juce::ValueTree toValueTree() const;
    /** Replaces every binding by the children of a "MidiCCBindings" tree (restored bindings have no
        action); any other tree leaves the list empty. */
    void fromValueTree (const juce::ValueTree& tree);

private:
    std::vector<MidiCCBinding> bindings;
};

} // namespace orvel
