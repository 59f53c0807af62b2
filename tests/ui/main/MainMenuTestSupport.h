#pragma once

// Reading the main window's menus as data: items by id, submenus by name; and choosing items of
// a menu that is open on the screen, the way a user's clicks do.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

/** The accessibility handler of a shown popup-menu item with that text, searched in every
    window on the desktop; null when none is shown. */
inline juce::AccessibilityHandler* findShownMenuItem (const juce::String& text)
{
    std::function<juce::AccessibilityHandler* (juce::Component&)> search = [&] (juce::Component& c) -> juce::AccessibilityHandler*
    {
        if (auto* handler = c.getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text && c.isShowing())
            return handler;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            if (auto* found = search (*window))
                return found;
    return nullptr;
}

/** Chooses an item of the menu open on the screen by the texts on the way to it ("LV2", the
    maker, the plug-in): each submenu is opened as a click on it opens it, the last item is
    pressed. pump runs the message loop until its condition holds (false when it never does).
    False when a step's item is not shown. */
inline bool chooseInOpenMenu (const juce::StringArray& path, const std::function<bool (std::function<bool()>)>& pumpUntil)
{
    for (int step = 0; step < path.size(); ++step)
    {
        juce::AccessibilityHandler* item = nullptr;
        if (! pumpUntil ([&] { return (item = findShownMenuItem (path[step])) != nullptr; }))
            return false;
        const auto action = step + 1 < path.size() ? juce::AccessibilityActionType::showMenu : juce::AccessibilityActionType::press;
        if (! item->getActions().invoke (action))
            return false;
    }
    return true;
}

} // namespace orvel::test
