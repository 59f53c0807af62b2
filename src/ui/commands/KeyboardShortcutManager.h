#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** The command table: every keyboard command with its id, display name, category, default key
    and the key the user bound to it.

    Keys are the framework's key presses in this platform's form (Command is Ctrl here, Delete is
    KeyPress::deleteKey); saved bindings written with Command as modifier bit 8 and the Mac codes
    of Delete, Home, End, F1, F10 and F11 read as the same keys. What a command does is decided by
    its caller. Message thread only. */
class KeyboardShortcutManager
{
public:
    struct Command
    {
        juce::String id;
        juce::String name;
        juce::String category;
        juce::KeyPress defaultKey;
        juce::KeyPress key;      // key code 0 while unbound
        bool customised = false; // key differs from the default, or the default was unbound
    };

    KeyboardShortcutManager();

    /** True while the computer keyboard plays notes: plain letters and digits find no command. */
    bool qwertyKeyboardActive = false;

    /** The current key of a command; an empty key press for an unknown id. */
    juce::KeyPress getKeyPressForCommand (const juce::String& id) const;

    /** The id bound to a key press, or an empty string. */
    juce::String getCommandForKeyPress (const juce::KeyPress& keyPress) const;

    /** The framework's text of a command's key ("ctrl + shift + S"); empty when unknown or unbound. */
    juce::String getShortcutText (const juce::String& id) const;

    /** Binds a key press to a command (an empty key press unbinds it); unknown ids are ignored. */
    void setKeyPressForCommand (const juce::String& id, const juce::KeyPress& keyPress);

    /** Another command bound to the key press (the excluded one aside), or an empty string. */
    juce::String findCommandUsingKeyPress (const juce::KeyPress& keyPress, const juce::String& excludeId) const;

    void resetToDefault (const juce::String& id);
    void resetAllToDefaults();
    bool hasCustomBindings() const;

    /** The categories in order of first appearance. */
    juce::StringArray getCategories() const;

    /** The commands of a category in table order; valid while the manager lives. */
    std::vector<const Command*> getCommandsInCategory (const juce::String& category) const;

    /** All commands in table order. */
    const std::vector<Command>& getCommands() const noexcept { return commands; }

    /** The "KeyboardShortcuts" element with one "Binding" per customised command. */
    std::unique_ptr<juce::XmlElement> toValueTree() const;

    /** Replaces all bindings by the defaults plus the bindings of such an element; bindings that
        cannot be read keep their defaults. A null element changes nothing. */
    void fromValueTree (const juce::XmlElement* element);

    /** A key press as this platform's windowing delivers it, in the form the table holds. X11
        turns Ctrl+8 into the DEL character (code 127), and with Shift held a digit key arrives
        as the character it shifts to ("!" for 1 on a US layout); the digit whose key is held
        down then stands in for that character. getCommandForKeyPress applies this first. */
    static juce::KeyPress tableFormOf (const juce::KeyPress& keyPress, const std::function<bool (int keyCode)>& isKeyDown);

    /** Whether two key presses are the same binding: equal modifiers, and equal key codes once
        the ASCII capitals are folded to lower case. The text character plays no part. */
    static bool keysMatch (const juce::KeyPress& a, const juce::KeyPress& b) noexcept;

private:
    void registerDefaultCommands();
    void registerCommand (const juce::String& id, const juce::String& name, const juce::String& category,
                          const juce::KeyPress& defaultKey);
    juce::String lookUpTableForm (const juce::KeyPress& keyPress) const;
    Command* findCommand (const juce::String& id);
    const Command* findCommand (const juce::String& id) const;

    std::vector<Command> commands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardShortcutManager)
};

} // namespace orvel
