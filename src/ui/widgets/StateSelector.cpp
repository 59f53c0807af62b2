/*
 * Turns clicks on the strip's buttons into calls on the bound node. The handlers ask the node for
 * its active state each time instead of caching an index. After a change the label and buttons are
 * refreshed first and the owner is told last, so its callback finds the strip up to date. A bound
 * node must stay alive until setNode replaces it.
 */
#include "ui/widgets/StateSelector.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel
{

StateSelector::StateSelector()
{
    stateLabel.setJustificationType (juce::Justification::centred);
    stateLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));

    previousButton.onClick = [this] { previousState(); };
    nextButton.onClick = [this] { nextState(); };
    duplicateButton.onClick = [this] { duplicateState(); };
    addButton.onClick = [this] { addState(); };
    removeButton.onClick = [this] { removeState(); };

    for (auto* c : std::initializer_list<juce::Component*> { &previousButton, &stateLabel, &nextButton,
                                                             &duplicateButton, &addButton, &removeButton })
        addAndMakeVisible (c);

    // No node is bound yet, so this shows "-" and disables the buttons.
    refresh();
}

StateSelector::~StateSelector() = default;

void StateSelector::setNode (CompositionNode* newNode)
{
    node = newNode;
    refresh();
}

juce::String StateSelector::labelTextFor (int activeIndex, int count)
{
    // Index 0 of 2 gives "A (1/2)", and index 26 of 30 gives "27 (27/30)".
    const auto name = activeIndex < 26 ? juce::String::charToString ((juce::juce_wchar) ('A' + activeIndex))
                                       : juce::String (activeIndex + 1);
    return name + " (" + juce::String (activeIndex + 1) + "/" + juce::String (count) + ")";
}

void StateSelector::refresh()
{
    if (node == nullptr)
    {
        stateLabel.setText ("-", juce::dontSendNotification);
        for (auto* b : { &previousButton, &nextButton, &duplicateButton, &addButton, &removeButton })
            b->setEnabled (false);
        return;
    }

    const int a = node->getActiveState(), n = node->getNumStates();
    stateLabel.setText (labelTextFor (a, n), juce::dontSendNotification);
    // With a single state (a = 0, n = 1) just "Dup" and "+" stay enabled; at the last of 16 states
    // just "<" and "Del" do.
    previousButton.setEnabled (a > 0);
    nextButton.setEnabled (a < n - 1);
    duplicateButton.setEnabled (n < 16);
    addButton.setEnabled (n < 16);
    removeButton.setEnabled (n > 1);
}

// Callers check the node first, because it is dereferenced here without a test.
void StateSelector::switchedTo (int index)
{
    node->setActiveState (index);
    refresh();
    if (onStateChanged)
        onStateChanged (index);
}

void StateSelector::previousState()
{
    if (node == nullptr)
        return;
    const int a = node->getActiveState();
    if (a < 1)
        return;
    switchedTo (a - 1);
}

void StateSelector::nextState()
{
    if (node == nullptr)
        return;
    const int a = node->getActiveState();
    if (a + 1 >= node->getNumStates())
        return;
    switchedTo (a + 1);
}

void StateSelector::duplicateState()
{
    if (node == nullptr)
        return;
    // A negative index means that no state was made; the strip then stays as it is and the owner
    // is not called.
    const int i = node->duplicateState (node->getActiveState());
    if (i < 0)
        return;
    switchedTo (i);
}

void StateSelector::addState()
{
    if (node == nullptr)
        return;
    const int i = node->addState();
    if (i < 0)
        return;
    switchedTo (i);
}

void StateSelector::removeState()
{
    if (node == nullptr)
        return;
    node->removeState (node->getActiveState());
    refresh();
    // The index is read back from the node, since the removal may have changed which state is
    // active.
    if (onStateChanged)
        onStateChanged (node->getActiveState());
}

void StateSelector::resized()
{
    auto area = getLocalBounds();
    area.removeFromLeft (juce::jmin (2, area.getWidth()));
    area.removeFromRight (juce::jmin (2, area.getWidth()));

    // The widths and gaps add up to 204 pixels, so with the margins the strip needs 208. In a
    // narrower one the controls at the right end shrink, down to zero width, instead of
    // overlapping.
    const auto take = [&area] (int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); };
    previousButton.setBounds (take (24));
    take (2);
    stateLabel.setBounds (take (56));
    take (2);
    nextButton.setBounds (take (24));
    take (4);
    duplicateButton.setBounds (take (32));
    take (2);
    addButton.setBounds (take (24));
    take (2);
    removeButton.setBounds (take (32));
}

} // namespace orvel
