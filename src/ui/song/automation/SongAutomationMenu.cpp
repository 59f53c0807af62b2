/*
 * Turns the registered parameter descriptors into a grouped popup menu and maps a chosen item id
 * back to a parameter address. The flat entry list and the groups are filled in one pass, and the
 * popup is drawn from the groups while results are looked up in the list, so an id is only
 * meaningful to the object that produced the menu.
 */
#include "ui/song/automation/SongAutomationMenu.h"

#include "song/model/SongTempoLane.h"

#include <algorithm>

namespace orvel
{

SongAutomationMenu SongAutomationMenu::build (const std::vector<song::ParameterDescriptor>& descriptors)
{
    SongAutomationMenu menu;
    menu.entries.push_back (song::songTempoAddress());
    for (const auto& descriptor : descriptors)
    {
        if (! descriptor.automatable || descriptor.address == song::songTempoAddress())
            continue;
        menu.entries.push_back (descriptor.address);
        const auto groupName = descriptor.group.isNotEmpty() ? descriptor.group : juce::String (ungroupedName);
        auto group = std::find_if (menu.groups.begin(), menu.groups.end(), [&] (const Group& g) { return g.name == groupName; });
        if (group == menu.groups.end())
            group = menu.groups.insert (menu.groups.end(), Group { groupName, {} });
        // The id is the entry count after the push above: the first parameter gets 2, as the tempo
        // entry already holds 1.
        group->items.push_back ({ (int) menu.entries.size(), descriptor.label });
    }
    // Ids were fixed before this sort, so moving groups does not change which entry an item stands
    // for.
    std::stable_sort (menu.groups.begin(), menu.groups.end(), [] (const Group& a, const Group& b) { return a.name.compare (b.name) < 0; });
    return menu;
}

const song::ParameterAddress* SongAutomationMenu::addressFor (int resultId) const noexcept
{
    if (resultId <= 0 || resultId > (int) entries.size())
        return nullptr;
    return &entries[(size_t) resultId - 1];
}

juce::PopupMenu SongAutomationMenu::toPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, tempoItemText);
    menu.addSeparator();
    for (const auto& group : groups)
    {
        juce::PopupMenu sub;
        for (const auto& item : group.items)
            sub.addItem (item.id, item.label);
        menu.addSubMenu (group.name, sub);
    }
    return menu;
}

} // namespace orvel
