// The Song view's keys, read against the program's real command table: the view's own Command
// combinations, bare keys, and bound Command combinations passed on to the main window.

#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/song/SongKeyTable.h"

#include <gtest/gtest.h>

namespace orvel::test::songKeyTableTest
{

using Command = SongKeyTable::Command;

namespace
{
// JUCE's command modifier is the Ctrl key on Windows and Linux and the Command key on macOS, so
// these tests hold on each platform.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

// The text character is left at 0, so commands have to be found by key code and modifiers. JUCE
// compares letter codes without regard to case, so 'v' and 'V' name the same key and Shift has to
// be given as a modifier.
juce::KeyPress key (int code, int mods = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), 0);
}
} // namespace

struct SongKeys : ::testing::Test
{
    KeyboardShortcutManager shortcuts;
    // Asks the manager at the time of each call, so a key rebound during a test is seen at once.
    // An empty command name means that the key is free.
    SongKeyTable::BoundElsewhere bound = [this] (const juce::KeyPress& k) { return shortcuts.getCommandForKeyPress (k).isNotEmpty(); };
};

TEST_F (SongKeys, EachListedKeyHasItsCommand)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool clipsSelected;
        Command command;
    };
    // The two Return rows differ just in whether clips are selected, which shows that this flag
    // changes the result: with no clip to rename, the key gives none. Q and Tab stand for keys the
    // view has no use for.
    const Case cases[] = {
        { "Ctrl+A", key ('a', ctrl), false, Command::selectAll },
        { "Ctrl+C", key ('c', ctrl), true, Command::copy },
        { "Ctrl+X", key ('x', ctrl), true, Command::cut },
        { "Ctrl+V", key ('v', ctrl), false, Command::paste },
        { "Ctrl+Shift+V", key ('V', ctrl | shift), false, Command::pasteLinked },
        { "Ctrl+D", key ('d', ctrl), true, Command::duplicate },
        { "Ctrl+Shift+D", key ('D', ctrl | shift), true, Command::duplicateLinked },
        { "Space", key (juce::KeyPress::spaceKey), false, Command::playPause },
        { "Delete", key (juce::KeyPress::deleteKey), true, Command::deleteSelection },
        { "Backspace", key (juce::KeyPress::backspaceKey), true, Command::deleteSelection },
        { "Escape", key (juce::KeyPress::escapeKey), false, Command::cancel },
        { "Return with clips", key (juce::KeyPress::returnKey), true, Command::renameClip },
        { "Return without clips", key (juce::KeyPress::returnKey), false, Command::none },
        { "L", key ('l'), false, Command::loop },
        { "M", key ('m'), true, Command::mute },
        { "Shift+M", key ('M', shift), true, Command::mute },
        { "S", key ('s'), true, Command::split },
        { "Left", key (juce::KeyPress::leftKey), false, Command::cursorLeft },
        { "Right", key (juce::KeyPress::rightKey), false, Command::cursorRight },
        { "Q", key ('q'), true, Command::none },
        { "Tab", key (juce::KeyPress::tabKey), true, Command::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SongKeyTable::commandFor (c.key, c.clipsSelected, bound), c.command);
    }
}

TEST_F (SongKeys, ACommandCombinationTheTableBindsIsPassedOnAndAnUnboundOneActsAsTheBareKey)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        Command command;
    };
    // The first four rows are bound in the table, so the view answers none and leaves them to the
    // main window. The others are unbound and act as if Ctrl were not held, so Ctrl+M mutes just
    // as M does.
    const Case cases[] = {
        { "Ctrl+Shift+M toggles the modulation panel", key ('M', ctrl | shift), Command::none },
        { "Ctrl+Shift+A opens the node palette", key ('A', ctrl | shift), Command::none },
        { "Ctrl+S saves", key ('s', ctrl), Command::none },
        { "Ctrl+Shift+S saves as", key ('S', ctrl | shift), Command::none },
        { "Ctrl+M is free", key ('m', ctrl), Command::mute },
        { "Ctrl+L is free", key ('l', ctrl), Command::loop },
        { "Ctrl+Left is free", key (juce::KeyPress::leftKey, ctrl), Command::cursorLeft },
        { "Ctrl+Shift+L is free", key ('L', ctrl | shift), Command::loop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SongKeyTable::commandFor (c.key, true, bound), c.command);
    }

    // Once the user binds Ctrl+M to a command, the view passes it on as well.
    shortcuts.setKeyPressForCommand ("toggleMixer", key ('m', ctrl));
    // The same key gave mute a few lines above, so the new binding alone changes the answer. The
    // bare M still mutes, since the binding includes the modifier.
    EXPECT_EQ (SongKeyTable::commandFor (key ('m', ctrl), true, bound), Command::none);
    EXPECT_EQ (SongKeyTable::commandFor (key ('m'), true, bound), Command::mute);
}

TEST_F (SongKeys, TheViewsOwnCommandCombinationsWinOverTheTable)
{
    // Ctrl+C, Ctrl+X and Ctrl+V are the canvas's Copy, Cut and Paste in the table too.
    ASSERT_TRUE (bound (key ('c', ctrl)));
    // These keys are bound in the table as well, so the view has to match its own combinations
    // before it asks about bindings. Asking first would turn copy, cut and paste into none
    // whenever the Song view has the focus.
    EXPECT_EQ (SongKeyTable::commandFor (key ('c', ctrl), true, bound), Command::copy);
    EXPECT_EQ (SongKeyTable::commandFor (key ('x', ctrl), true, bound), Command::cut);
    EXPECT_EQ (SongKeyTable::commandFor (key ('v', ctrl), true, bound), Command::paste);
}

} // namespace orvel::test::songKeyTableTest
