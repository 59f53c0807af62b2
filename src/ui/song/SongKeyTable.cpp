/*
 * Maps a key press to a command in two passes. With Command held, the view's own clipboard and
 * selection keys are tried first, and then the main window may claim the combination. What remains
 * is matched by key code alone, so most modifiers make no difference there.
 */
#include "ui/song/SongKeyTable.h"

namespace orvel
{

namespace
{
int foldedCode (const juce::KeyPress& key) noexcept
{
    const auto code = key.getKeyCode();
    // Letters are folded to upper case so that one case label matches both forms.
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}
} // namespace

SongKeyTable::Command SongKeyTable::commandFor (const juce::KeyPress& key, bool clipsSelected, const BoundElsewhere& boundElsewhere)
{
    const auto mods = key.getModifiers();
    const bool command = mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    const auto code = foldedCode (key);

    if (command)
    {
        switch (code)
        {
            // With Shift, these three leave the switch, so the main window's table is still asked
            // about them.
            case 'A':
                if (! shift)
                    return Command::selectAll;
                break;
            case 'C':
                if (! shift)
                    return Command::copy;
                break;
            case 'X':
                if (! shift)
                    return Command::cut;
                break;
            case 'V': return shift ? Command::pasteLinked : Command::paste;
            case 'D': return shift ? Command::duplicateLinked : Command::duplicate;
            default: break;
        }
        // An empty function counts as nothing being bound.
        if (boundElsewhere != nullptr && boundElsewhere (key))
            return Command::none;
    }

    if (code == juce::KeyPress::spaceKey)
        return Command::playPause;
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return Command::deleteSelection;
    if (code == juce::KeyPress::escapeKey)
        return Command::cancel;
    if (code == juce::KeyPress::returnKey)
        return clipsSelected ? Command::renameClip : Command::none;
    if (code == juce::KeyPress::leftKey)
        return Command::cursorLeft;
    if (code == juce::KeyPress::rightKey)
        return Command::cursorRight;
    switch (code)
    {
        case 'L': return Command::loop;
        case 'M': return Command::mute;
        // Command+S is refused even when the main window does not bind it, so it can never split
        // clips.
        case 'S': return command ? Command::none : Command::split;
        default: return Command::none;
    }
}

} // namespace orvel
