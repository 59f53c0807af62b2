#pragma once

#include "ui/modulation/SourcePanelDeps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The node choice boxes of the envelope, follower and sidechain cards.
namespace orvel::sourceCardKinds
{

/** Fills a node box: "(none)" with id 1, then entry k with id k + 2; selects the last entry whose
    id text equals the stored one, or "(none)". */
void fillNodeBox (juce::ComboBox& box, SourcePanelDeps::NodeList& list,
                  const std::function<SourcePanelDeps::NodeList()>& getNodes, const juce::String& storedId);

/** The node id text the box's selection stands for: empty for "(none)" or nothing, the entry's id
    for an entry; false for an index past the list. */
bool chosenNodeId (const juce::ComboBox& box, const SourcePanelDeps::NodeList& list, juce::String& idText);

/** Choosing the input node of a level-following source: a new id moves the source to that
    node's level measurer (none found: it stays detached); the same id again changes nothing. */
template <typename SourceType>
void chooseInputNode (SourceType& s, const juce::String& idText, const SourcePanelDeps& deps)
{
    if (idText == s.getInputNodeId())
        return;
    s.setInputNodeId (idText);
    if (deps.getLevelMeasurer)
    {
        s.detachLevelMeasurer();
        if (auto* measurer = deps.getLevelMeasurer (idText))
            s.attachLevelMeasurer (measurer);
    }
}

} // namespace orvel::sourceCardKinds
