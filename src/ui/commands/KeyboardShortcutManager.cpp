/*
 * Holds the table of commands with their default and current keys, finds the command for a key
 * press, and saves and restores the keys the user changed. The constructor fills the table once
 * and its rows then keep their number and order, so searches run from the front and the first
 * match wins. A key press goes through tableFormOf, then lookUpTableForm, which compares it with
 * the current keys through keysMatch. Rebinding, resetting and loading all keep each row's
 * customised flag in step with its key, because toValueTree writes just the flagged rows.
 */
#include "ui/commands/KeyboardShortcutManager.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
constexpr int shortcutShift = juce::ModifierKeys::shiftModifier;
constexpr int shortcutCommand = juce::ModifierKeys::commandModifier;

/** The modifier bit that means Command in tables written on a Mac. */
constexpr int shortcutMacCommandBit = 8;
/** Shift, Control, Option and Command: the modifiers a stored binding may hold. */
constexpr int shortcutStoredModifierMask = 0x0F;

// The text character stays 0, because keysMatch looks only at the key code and the modifiers.
juce::KeyPress shortcutKey (int keyCode, int modifiers = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}

// Adds 32 to the ASCII capitals, so 'S' (83) becomes 's' (115); codes outside 'A' to 'Z' come back
// unchanged.
int shortcutFoldedKeyCode (int keyCode) noexcept
{
    return (keyCode >= 'A' && keyCode <= 'Z') ? keyCode + ('a' - 'A') : keyCode;
}

bool shortcutIsAsciiLetterOrDigit (int keyCode) noexcept
{
    return (keyCode >= '0' && keyCode <= '9') || (keyCode >= 'a' && keyCode <= 'z') || (keyCode >= 'A' && keyCode <= 'Z');
}

/** A stored key code in this platform's form: the Mac codes of the non-character keys of the
    default table become the framework's constants; other codes are kept. */
int shortcutKeyCodeFromStored (int keyCode) noexcept
{
    switch (keyCode)
    {
        case 63272: return juce::KeyPress::deleteKey;
        case 63273: return juce::KeyPress::homeKey;
        case 63275: return juce::KeyPress::endKey;
        case 63236: return juce::KeyPress::F1Key;
        case 63245: return juce::KeyPress::F10Key;
        case 63246: return juce::KeyPress::F11Key;
        // Letters, digits and codes that toValueTree took from the framework's own constants pass
        // through here.
        default: return keyCode;
    }
}

/** Stored modifier flags in this platform's form (bit 8 is Command); -1 when they are not
    keyboard modifiers at all. */
int shortcutModifiersFromStored (int modifiers) noexcept
{
    // A bit above the lowest four rejects the whole value: 17 is 16 + 1, and the 16 is outside the
    // mask, so the result is -1 and fromValueTree keeps the default key.
    if (modifiers < 0 || (modifiers & ~shortcutStoredModifierMask) != 0)
        return -1;
    // Bit 8 is cleared before the platform's Command bit is set. Where Command is Ctrl (2), a
    // stored 9 (8 + Shift 1) becomes 3, and a stored 10 (8 + Ctrl 2) becomes 2, since both bits
    // end up as the same one. Where Command is itself 8, the value stays as it was.
    if ((modifiers & shortcutMacCommandBit) != 0)
        modifiers = (modifiers & ~shortcutMacCommandBit) | shortcutCommand;
    return modifiers;
}
} // namespace

KeyboardShortcutManager::KeyboardShortcutManager()
{
    qwertyKeyboardActive = false;
    registerDefaultCommands();
}

void KeyboardShortcutManager::registerCommand (const juce::String& id, const juce::String& name, const juce::String& category,
                                               const juce::KeyPress& defaultKey)
{
    // The current key starts equal to the default, hence the false flag. Rows are added only
    // during construction; growing the vector later would invalidate the pointers given out by
    // findCommand and getCommandsInCategory.
    commands.push_back ({ id, name, category, defaultKey, defaultKey, false });
}

// The ids are what toValueTree saves and fromValueTree looks up, so a renamed id loses the user's
// saved binding. The order matters too: it sets the order of the categories and decides which
// command wins when two share a key. The defaults below are all distinct.
void KeyboardShortcutManager::registerDefaultCommands()
{
    const int cmd = shortcutCommand;
    const int cmdShift = shortcutCommand | shortcutShift;

    registerCommand ("newProject", "New Project", "File", shortcutKey ('n', cmd));
    registerCommand ("openProject", "Open...", "File", shortcutKey ('o', cmd));
    registerCommand ("saveProject", "Save", "File", shortcutKey ('s', cmd));
    registerCommand ("saveProjectAs", "Save As...", "File", shortcutKey ('s', cmdShift));
    registerCommand ("exportAudio", "Export Audio...", "File", shortcutKey ('e', cmd));
    registerCommand ("audioSettings", "Audio Settings", "File", shortcutKey (',', cmd));
    registerCommand ("midiSettings", "MIDI Settings", "File", shortcutKey ('.', cmd));
    registerCommand ("quit", "Quit", "File", shortcutKey ('q', cmd));

    registerCommand ("undo", "Undo", "Edit", shortcutKey ('z', cmd));
    registerCommand ("redo", "Redo", "Edit", shortcutKey ('z', cmdShift));
    registerCommand ("copy", "Copy", "Edit", shortcutKey ('c', cmd));
    registerCommand ("cut", "Cut", "Edit", shortcutKey ('x', cmd));
    registerCommand ("paste", "Paste", "Edit", shortcutKey ('v', cmd));
    registerCommand ("deleteNode", "Delete", "Edit", shortcutKey (juce::KeyPress::deleteKey));
    registerCommand ("groupNodes", "Group Selection", "Edit", shortcutKey ('g', cmd));
    registerCommand ("ungroupNode", "Ungroup", "Edit", shortcutKey ('g', cmdShift));

    registerCommand ("playStop", "Play / Stop", "Transport", shortcutKey (juce::KeyPress::spaceKey));
    registerCommand ("panic", "Panic", "Transport", shortcutKey (juce::KeyPress::endKey));

    registerCommand ("zoomIn", "Zoom In", "View", shortcutKey ('=', cmd));
    registerCommand ("zoomOut", "Zoom Out", "View", shortcutKey ('-', cmd));
    registerCommand ("zoomToFit", "Fit to Window", "View", shortcutKey ('f', cmd));
    registerCommand ("toggleModPanel", "Modulation Matrix", "View", shortcutKey ('m', cmdShift));
    registerCommand ("toggleMixer", "Mixer", "View", shortcutKey ('n', cmdShift));
    registerCommand ("togglePresets", "Presets", "View", shortcutKey ('p', cmdShift));
    registerCommand ("toggleTooltips", "Tooltips", "View", shortcutKey ('t', cmdShift));
    registerCommand ("showDocs", "Documentation", "View", shortcutKey (juce::KeyPress::F1Key));
    registerCommand ("togglePerformance", "Performance View", "View", shortcutKey (juce::KeyPress::F11Key));
    registerCommand ("toggleArrangement", "Arrangement View", "View", shortcutKey (juce::KeyPress::F10Key));

    registerCommand ("showNodePalette", "Add Node", "Canvas", shortcutKey ('a', cmdShift));
    registerCommand ("findGraphNode", "Find Node", "Canvas", shortcutKey ('f', cmdShift));
    registerCommand ("exitGroupView", "Exit Group View", "Canvas", shortcutKey (juce::KeyPress::escapeKey));
    registerCommand ("resetView", "Reset View", "Canvas", shortcutKey (juce::KeyPress::homeKey));
    registerCommand ("toggleMinimap", "Toggle Minimap", "Canvas", shortcutKey (juce::KeyPress::tabKey));
    registerCommand ("toggleQwerty", "QWERTY Keyboard", "Canvas", shortcutKey ('k', cmd));
    // These two are the only defaults that are a letter without a modifier, so they find no
    // command while qwertyKeyboardActive is set. Plain 'c' and Command+C stay apart because
    // keysMatch also compares the modifiers.
    registerCommand ("connectNode", "Connect Selected Node", "Canvas", shortcutKey ('c'));
    registerCommand ("disconnectNode", "Disconnect Selected Node", "Canvas", shortcutKey ('d'));

    // Ten scenes: Command + digit recalls, Command+Shift + digit saves; scene 10 is on "0".
    for (int n = 1; n <= 10; ++n)
    {
        // For n = 3 this is '0' + 3 = '3'; n = 10 needs its own case, because '0' + 10 would be
        // ':' and not a digit.
        const int digit = n == 10 ? '0' : '0' + n;
        registerCommand ("recallScene" + juce::String (n), "Recall Scene " + juce::String (n), "Scenes", shortcutKey (digit, cmd));
        registerCommand ("saveScene" + juce::String (n), "Save Scene " + juce::String (n), "Scenes", shortcutKey (digit, cmdShift));
    }
}

// Both sides are folded, so a capital 'S' arriving with Shift held still matches the 's' in the
// table. The raw flags must be equal bit for bit. Two empty key presses match as well, so the
// searches test for key code 0 themselves.
bool KeyboardShortcutManager::keysMatch (const juce::KeyPress& a, const juce::KeyPress& b) noexcept
{
    return shortcutFoldedKeyCode (a.getKeyCode()) == shortcutFoldedKeyCode (b.getKeyCode())
        && a.getModifiers().getRawFlags() == b.getModifiers().getRawFlags();
}

KeyboardShortcutManager::Command* KeyboardShortcutManager::findCommand (const juce::String& id)
{
    for (auto& command : commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

const KeyboardShortcutManager::Command* KeyboardShortcutManager::findCommand (const juce::String& id) const
{
    for (auto& command : commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

juce::KeyPress KeyboardShortcutManager::getKeyPressForCommand (const juce::String& id) const
{
    const auto* command = findCommand (id);
    // An unknown id and an unbound command both give key code 0, so a caller cannot tell them
    // apart from the result.
    return command != nullptr ? command->key : juce::KeyPress();
}

juce::KeyPress KeyboardShortcutManager::tableFormOf (const juce::KeyPress& keyPress, const std::function<bool (int)>& isKeyDown)
{
    const int keyCode = keyPress.getKeyCode();
    const auto mods = keyPress.getModifiers();

    // The modifiers are kept, so Ctrl with code 127 becomes Ctrl+8, and with Shift held as well it
    // becomes Ctrl+Shift+8. Without Ctrl the code is left alone.
    if (keyCode == 127 && mods.isCtrlDown())
        return shortcutKey ('8', mods.getRawFlags());

    // Codes 33 to 126 are the printable ASCII characters without the space; taking out letters and
    // digits leaves the symbols, so space and the non-character keys are never replaced by a
    // digit.
    const bool shiftedSymbol = keyCode >= 33 && keyCode <= 126 && ! shortcutIsAsciiLetterOrDigit (keyCode);
    // Ctrl+Shift with '!' while the 1 key is down gives Ctrl+Shift+1, the default of saveScene1.
    // If several digits are down the lowest wins; if none is, or no key test was passed in, the
    // symbol stays as it came.
    if (mods.isShiftDown() && shiftedSymbol && isKeyDown != nullptr)
        for (int digit = '0'; digit <= '9'; ++digit)
            if (isKeyDown (digit))
                return shortcutKey (digit, mods.getRawFlags());

    return keyPress;
}

juce::String KeyboardShortcutManager::getCommandForKeyPress (const juce::KeyPress& keyPress) const
{
    // The key state can only be asked while there is a display; key presses come from one.
    static const std::function<bool (int)> digitKeyDown = [] (int keyCode)
    {
        // The display test must come first: it stops the key state from being asked without a
        // display, and the answer is then false, which leaves symbols unconverted.
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
            && juce::KeyPress::isKeyCurrentlyDown (keyCode);
    };
    return lookUpTableForm (tableFormOf (keyPress, digitKeyDown));
}

// Expects a key press that tableFormOf has already converted. The note-playing test looks only at
// the four keyboard modifier bits, so with qwertyKeyboardActive set 'c' alone finds nothing while
// Ctrl+C still finds its command.
juce::String KeyboardShortcutManager::lookUpTableForm (const juce::KeyPress& keyPress) const
{
    const int keyCode = keyPress.getKeyCode();
    if (keyCode == 0)
        return {};

    // Plain letters and digits play notes while the computer keyboard is a MIDI source.
    if (qwertyKeyboardActive && (keyPress.getModifiers().getRawFlags() & shortcutStoredModifierMask) == 0
        && shortcutIsAsciiLetterOrDigit (keyCode))
        return {};

    // Two commands may hold the same key, since setKeyPressForCommand does not look at the other
    // rows; the earlier row then answers.
    for (const auto& command : commands)
        if (command.key.getKeyCode() != 0 && keysMatch (command.key, keyPress))
            return command.id;
    return {};
}

juce::String KeyboardShortcutManager::getShortcutText (const juce::String& id) const
{
    const auto* command = findCommand (id);
    if (command == nullptr || command->key.getKeyCode() == 0)
        return {};
    return command->key.getTextDescription();
}

void KeyboardShortcutManager::setKeyPressForCommand (const juce::String& id, const juce::KeyPress& keyPress)
{
    auto* command = findCommand (id);
    if (command == nullptr)
        return;

    // The key is stored first and the flag worked out from it. For undo, whose default is
    // Command+Z, binding Command+Z again clears the flag, another key sets it, and an empty key
    // press sets it too, because there was a default to take away.
    command->key = keyPress;
    if (keysMatch (command->key, command->defaultKey))
        command->customised = false;
    else if (keyPress.getKeyCode() == 0)
        command->customised = command->defaultKey.getKeyCode() != 0;
    else
        command->customised = true;
}

// Compares the key press as given, without tableFormOf, and ignores qwertyKeyboardActive, so a
// plain letter is still reported as taken. Excluding the command being rebound keeps its own
// current key from counting as a conflict.
juce::String KeyboardShortcutManager::findCommandUsingKeyPress (const juce::KeyPress& keyPress, const juce::String& excludeId) const
{
    if (keyPress.getKeyCode() == 0)
        return {};

    for (const auto& command : commands)
        if (command.id != excludeId && command.key.getKeyCode() != 0 && keysMatch (command.key, keyPress))
            return command.id;
    return {};
}

void KeyboardShortcutManager::resetToDefault (const juce::String& id)
{
    if (auto* command = findCommand (id))
    {
        command->key = command->defaultKey;
        command->customised = false;
    }
}

void KeyboardShortcutManager::resetAllToDefaults()
{
    for (auto& command : commands)
    {
        command.key = command.defaultKey;
        command.customised = false;
    }
}

// True exactly when toValueTree would write at least one binding.
bool KeyboardShortcutManager::hasCustomBindings() const
{
    for (const auto& command : commands)
        if (command.customised)
            return true;
    return false;
}

juce::StringArray KeyboardShortcutManager::getCategories() const
{
    juce::StringArray categories;
    for (const auto& command : commands)
        categories.addIfNotAlreadyThere (command.category);
    return categories;
}

std::vector<const KeyboardShortcutManager::Command*> KeyboardShortcutManager::getCommandsInCategory (const juce::String& category) const
{
    std::vector<const Command*> result;
    for (const auto& command : commands)
        if (command.category == category)
            result.push_back (&command);
    return result;
}

// Commands on their default key are left out, so a later change to the default table reaches them
// on the next load.
std::unique_ptr<juce::XmlElement> KeyboardShortcutManager::toValueTree() const
{
    auto root = std::make_unique<juce::XmlElement> ("KeyboardShortcuts");
    for (const auto& command : commands)
    {
        if (! command.customised)
            continue;

        auto* binding = root->createNewChildElement ("Binding");
        binding->setAttribute ("command", command.id);
        // An unbound command gets its own attribute instead of key code 0, because fromValueTree
        // takes code 0 as unreadable and would bring the default key back.
        if (command.key.getKeyCode() != 0)
        {
            binding->setAttribute ("keyCode", command.key.getKeyCode());
            binding->setAttribute ("modifiers", command.key.getModifiers().getRawFlags());
        }
        else
        {
            binding->setAttribute ("unbound", "1");
        }
    }
    return root;
}

void KeyboardShortcutManager::fromValueTree (const juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    // Resetting first puts commands without a binding in the element back on their defaults
    // instead of leaving them on earlier keys. The null test has to come before this, or a missing
    // element would wipe the user's keys.
    resetAllToDefaults();

    for (const auto* binding : element->getChildWithTagNameIterator ("Binding"))
    {
        auto* command = findCommand (binding->getStringAttribute ("command"));
        if (command == nullptr)
            continue;

        // Must be tested before the key code is read: such a binding carries no code, would read
        // as 0 and would keep the default.
        if (binding->getBoolAttribute ("unbound", false))
        {
            command->key = juce::KeyPress();
            command->customised = true;
            continue;
        }

        // Numbers that cannot be read (missing, not numeric, out of range) count as 0.
        const auto values = juce::ValueTree::fromXml (*binding);
        const int storedCode = readTreeInt (values, "keyCode", 0);
        const int modifiers = shortcutModifiersFromStored (readTreeInt (values, "modifiers", 0));

        // A missing key, a negative code or modifiers that are no keyboard modifiers keep the default.
        if (storedCode <= 0 || modifiers < 0)
            continue;

        const auto key = shortcutKey (shortcutKeyCodeFromStored (storedCode), modifiers);
        command->key = key;
        // A stored binding may equal the default once converted: code 115 with modifiers 9 becomes
        // Command+Shift+S, the default of saveProjectAs. It is then not flagged, and the next save
        // leaves it out.
        command->customised = ! keysMatch (key, command->defaultKey);
    }
}

} // namespace orvel
