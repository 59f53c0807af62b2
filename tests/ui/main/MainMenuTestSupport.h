#pragma once

// Reading the main window's menus as data: items by id, submenus by name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

namespace orvel::test
{

struct SeenMenuItem
{
    juce::String text, shortcut;
    bool enabled = false, ticked = false;
};

/** The item with that id anywhere in the menu or its submenus. */
inline std::optional<SeenMenuItem> findMenuItem (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == id && item.subMenu == nullptr)
            return SeenMenuItem { item.text, item.shortcutKeyDescription, item.isEnabled, item.isTicked };
    }
    return std::nullopt;
}

/** A top-level submenu by its name, with whether its entry is enabled. */
inline std::optional<std::pair<juce::PopupMenu, bool>> findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr && item.text == name)
            return std::make_pair (*item.subMenu, item.isEnabled);
    }
    return std::nullopt;
}

} // namespace orvel::test
