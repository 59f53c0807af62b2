// The "+ Automation" menu: the tempo lane first, automatable controls grouped and sorted, and the
// menu results mapped back to their addresses.

#include "song/model/SongTempoLane.h"
#include "ui/song/automation/SongAutomationMenu.h"

#include <gtest/gtest.h>

namespace orvel::test::songAutomationMenuTest
{

namespace
{
// Each call makes a fresh owner id, so no two controls share an address even if their labels
// match. The parameter id is the label in lower case, which lets a test get from a menu item's
// text back to the descriptor it came from.
song::ParameterDescriptor descriptor (const juce::String& label, const juce::String& group, bool automatable = true)
{
    song::ParameterDescriptor d;
    d.address.ownerId = juce::Uuid();
    d.address.parameterId = label.toLowerCase();
    d.label = label;
    d.group = group;
    d.automatable = automatable;
    return d;
}

std::vector<juce::String> labelsOf (const SongAutomationMenu::Group& group)
{
    std::vector<juce::String> labels;
    for (const auto& item : group.items)
        labels.push_back (item.label);
    return labels;
}
} // namespace

TEST (SongAutomationMenu, TheTempoLaneComesFirstThenGroupsInTextOrderWithUngroupedControlsUnderParameters)
{
    auto tempo = descriptor ("Tempo", "Song");
    // The random address gives way to the tempo lane's own. The descriptor stands fourth in the
    // registry, so its first place in the menu can't come from the input order.
    tempo.address = song::songTempoAddress();
    const std::vector<song::ParameterDescriptor> registry {
        descriptor ("Cutoff", "Synth"), descriptor ("Volume", "Mixer"), descriptor ("Hidden", "Synth", false), tempo,
        descriptor ("Drive", ""),       descriptor ("Pan", "Mixer"),    descriptor ("Decay", "Drums"),
    };
    const auto menu = SongAutomationMenu::build (registry);

    // Seven descriptors less the one that can't be automated leave six entries: the tempo, Cutoff,
    // Volume, Drive, Pan and Decay.
    ASSERT_EQ (menu.getEntries().size(), 6u);
    EXPECT_EQ (menu.getEntries()[0], song::songTempoAddress());
    std::vector<juce::String> groups;
    for (const auto& g : menu.getGroups())
        groups.push_back (g.name);
    // The tempo's own group, "Song", must not appear here, since the tempo lane stands outside the
    // groups. "Parameters" is sorted like the other names and gets no fixed place at the end.
    EXPECT_EQ (groups, (std::vector<juce::String> { "Drums", "Mixer", "Parameters", "Synth" }));
    EXPECT_EQ (labelsOf (menu.getGroups()[1]), (std::vector<juce::String> { "Volume", "Pan" })) << "registry order within a group";
    EXPECT_EQ (labelsOf (menu.getGroups()[2]), (std::vector<juce::String> { "Drive" }));

    // Ids run in registry order; each names its descriptor's address.
    for (const auto& group : menu.getGroups())
        for (const auto& item : group.items)
        {
            const auto* address = menu.addressFor (item.id);
            ASSERT_NE (address, nullptr);
            EXPECT_EQ (address->parameterId, item.label.toLowerCase());
        }
    // The tempo takes id 1, so Cutoff, the first other control in the registry, gets 2, although
    // its group "Synth" is shown last. Sorting the groups must not renumber the items.
    EXPECT_EQ (menu.getGroups()[3].items[0].id, 2);
    EXPECT_EQ (*menu.addressFor (1), song::songTempoAddress());
}

TEST (SongAutomationMenu, DismissedAndUnknownResultsNameNoAddress)
{
    // One control gives two valid ids, 1 for the tempo and 2 for Cutoff, so 3 is the first id past
    // the end. JUCE reports 0 for a menu dismissed without a choice.
    const auto menu = SongAutomationMenu::build ({ descriptor ("Cutoff", "Synth") });
    for (const int id : { 0, -1, 3, 1000 })
        EXPECT_EQ (menu.addressFor (id), nullptr) << id;
    EXPECT_NE (menu.addressFor (2), nullptr);
}

TEST (SongAutomationMenu, TheShownMenuHasTheTempoItemASeparatorAndOneSubMenuPerGroup)
{
    struct Case
    {
        const char* name;
        std::vector<song::ParameterDescriptor> registry;
        std::vector<juce::String> texts;
    };
    // Neither registry holds a tempo descriptor, yet the tempo item and the separator are expected
    // in both cases, even with no group below them.
    const Case cases[] = {
        { "no automatable control", { descriptor ("Hidden", "Synth", false) }, { SongAutomationMenu::tempoItemText, "" } },
        { "two groups", { descriptor ("Cutoff", "Synth"), descriptor ("Volume", "Mixer") }, { SongAutomationMenu::tempoItemText, "", "Mixer", "Synth" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto popup = SongAutomationMenu::build (c.registry).toPopupMenu();
        std::vector<juce::String> texts;
        // The iterator stays on the top level by default, so a group shows up as one item with a
        // sub-menu and its controls are not listed among the texts.
        for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
        {
            const auto& item = it.getItem();
            texts.push_back (item.isSeparator ? juce::String() : item.text);
            if (item.subMenu != nullptr)
            {
                EXPECT_GT (item.subMenu->getNumItems(), 0);
            }
        }
        EXPECT_EQ (texts, c.texts);
    }
}

} // namespace orvel::test::songAutomationMenuTest
