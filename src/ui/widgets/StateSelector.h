#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class CompositionNode;

/** A strip that steps through, adds, copies and removes the states (A to P) of a multi-state
    node: "<", the state label, ">", "Dup", "+" and "Del". It talks to the node only through the
    node's state interface and tells its owner about every change it made. It does not observe the
    node: owners call refresh when they reload their own controls. Message thread only. */
class StateSelector : public juce::Component
{
public:
    StateSelector();
    ~StateSelector() override;

    /** Called after a change made through the strip, with the index that is then active. */
    std::function<void (int)> onStateChanged;

    /** Binds a node (or none, not owned) and refreshes. */
    void setNode (CompositionNode* newNode);
    CompositionNode* getNode() const noexcept { return node; }

    /** Re-reads the state count and the active state: label text and button enablement. */
    void refresh();

    /** The label text for an active index and a count: "B (2/3)"; from index 26 on the one-based
        number stands in the letter's place. */
    static juce::String labelTextFor (int activeIndex, int count);

    /** The button handlers (also reached by clicks); each does nothing without a node. */
    void previousState();
    void nextState();
    void duplicateState();
    void addState();
    void removeState();

    void resized() override;

    juce::TextButton previousButton { "<" };
    juce::Label stateLabel;
    juce::TextButton nextButton { ">" };
    juce::TextButton duplicateButton { "Dup" };
    juce::TextButton addButton { "+" };
    juce::TextButton removeButton { "Del" };

private:
    void switchedTo (int index);

    CompositionNode* node = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateSelector)
};

} // namespace orvel
