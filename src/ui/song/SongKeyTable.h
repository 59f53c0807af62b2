#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The Song view's keyboard: which command a key press stands for. Command (Ctrl here) with A,
    C, X, V or D (V and D also with Shift) are the view's own; Command with another key stands for
    the key alone, unless the main window's command table binds that combination: such a key is
    passed on, so that for example Ctrl+Shift+M still toggles the modulation panel. */
class SongKeyTable
{
public:
    enum class Command
    {
        none, // not the view's key: pass it on
        selectAll,
        copy,
        cut,
        paste,
        pasteLinked,
        duplicate,
        duplicateLinked,
        playPause,
        deleteSelection,
        cancel,
        renameClip,
        loop,
        mute,
        split,
        cursorLeft,
        cursorRight
    };

    /** Whether the main window's command table binds a key press. */
    using BoundElsewhere = std::function<bool (const juce::KeyPress&)>;

    /** The command of a key press. Return renames only with clips selected; S splits only
        without Command. */
    static Command commandFor (const juce::KeyPress& key, bool clipsSelected, const BoundElsewhere& boundElsewhere);
};

} // namespace orvel
