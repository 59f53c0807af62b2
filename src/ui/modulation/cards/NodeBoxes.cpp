/*
 * Fills a node choice box and turns its selection back into a node id. The caller's list links the
 * two steps, so it must stay as fillNodeBox left it until the box is filled again.
 */
#include "ui/modulation/cards/NodeBoxes.h"

namespace orvel::sourceCardKinds
{

void fillNodeBox (juce::ComboBox& box, SourcePanelDeps::NodeList& list,
                  const std::function<SourcePanelDeps::NodeList()>& getNodes, const juce::String& storedId)
{
    box.clear (juce::dontSendNotification);
    list.clear();
    box.addItem ("(none)", 1);
    if (getNodes)
        list = getNodes();
    int selected = 1;
    for (size_t k = 0; k < list.size(); ++k)
    {
        box.addItem (list[k].second, (int) k + 2);
        if (list[k].first == storedId)
            selected = (int) k + 2;
    }
    box.setSelectedId (selected, juce::dontSendNotification);
}

bool chosenNodeId (const juce::ComboBox& box, const SourcePanelDeps::NodeList& list, juce::String& idText)
{
    const int index = box.getSelectedItemIndex();
    // Row 0 is "(none)" and row k + 1 is entry k, so row 2 gives list[1]. With two entries row 3
    // is refused and idText stays untouched; no selection is -1 and gives the empty id.
    if (index > (int) list.size())
        return false;
    idText = index >= 1 ? list[(size_t) index - 1].first : juce::String();
    return true;
}

} // namespace orvel::sourceCardKinds
