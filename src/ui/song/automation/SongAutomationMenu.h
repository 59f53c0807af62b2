#pragma once

#include "song/automation/ParameterDescriptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

/** The "+ Automation" menu's contents: the song tempo lane first, then every automatable
    registered control in a sub-menu of its group, the groups in ascending text order. Menu item
    id n stands for entry n - 1. */
class SongAutomationMenu
{
public:
    static constexpr const char* tempoItemText = "Tempo lane (speed up, slow down, drift)";
    static constexpr const char* ungroupedName = "Parameters";

    struct Item
    {
        int id = 0;
        juce::String label;
    };
    struct Group
    {
        juce::String name;
        std::vector<Item> items;
    };

    /** The menu of the registry's descriptors, in registry order within each group. */
    static SongAutomationMenu build (const std::vector<song::ParameterDescriptor>& descriptors);

    /** The address a menu result stands for; none for 0, a dismissed menu or an unknown id. */
    const song::ParameterAddress* addressFor (int resultId) const noexcept;

    juce::PopupMenu toPopupMenu() const;

    const std::vector<song::ParameterAddress>& getEntries() const noexcept { return entries; }
    const std::vector<Group>& getGroups() const noexcept { return groups; }

private:
    std::vector<song::ParameterAddress> entries;
    std::vector<Group> groups;
};

} // namespace orvel
