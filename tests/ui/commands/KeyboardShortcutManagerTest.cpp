/*
 * Checks how a table of commands and key bindings answers key presses, takes edits, and goes to
 * XML and back, on a platform where the framework's Command modifier is Ctrl. A press is first
 * brought to the form the table uses, then compared with the current bindings in table order, and
 * the result is a command id or an empty string. Edits mark a command as customised when its key
 * differs from the default, and that mark decides what is saved. Loading starts from the defaults
 * and applies the bindings found. No manager is shared between tests, so their order does not
 * matter.
 */
#include "ui/commands/KeyboardShortcutManager.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::keyboardShortcutManagerTest
{

using Manager = KeyboardShortcutManager;

// Plain ints, so two flags can be joined with | and passed to key() as one number: ctrl | shift is
// 2 | 1 = 3.
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;

// Builds a press with text character 0. JUCE's KeyPress equality takes a zero text character as
// matching any other, so the expectations below depend on key code and modifiers alone. It also
// treats a letter's two cases as the same key.
juce::KeyPress key (int code, int mods = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), 0);
}

// The caller owns the returned element. The pointer is null when the text is not well-formed XML.
std::unique_ptr<juce::XmlElement> parse (const char* xml)
{
    return juce::parseXML (juce::String (xml));
}

TEST (KeyboardShortcutManager, CommandIsCtrlOnThisPlatform)
{
    // The table is built with the framework's Command modifier, which the lookups below spell as Ctrl.
    EXPECT_EQ ((int) juce::ModifierKeys::commandModifier, ctrl);
}

// Runs against the untouched default table. An empty expected string means that no command may
// answer the press.
TEST (KeyboardShortcutManager, LooksUpLinuxKeyPresses)
{
    struct Case
    {
        const char* name;
        juce::KeyPress press;
        const char* expected;
    };
    // Letters are tried under both codes, since a press may carry either: 's' is 115 and 'S' is
    // 83, and with Ctrl both must reach saveProject. Shift is judged from the modifiers and not
    // from the capital, so code 83 with Ctrl alone must not become saveProjectAs.
    const Case cases[] = {
        { "Ctrl+S", key ('s', ctrl), "saveProject" },
        { "Ctrl+Shift+S", key ('s', ctrl | shift), "saveProjectAs" },
        { "Ctrl+Shift+S with the capital code 83", key (83, ctrl | shift), "saveProjectAs" },
        { "Ctrl+S with the capital code 83", key (83, ctrl), "saveProject" },
        { "Ctrl+Z", key ('z', ctrl), "undo" },
        { "Ctrl+Shift+Z", key ('Z', ctrl | shift), "redo" },
        { "Ctrl+Alt+Z: modifiers must be equal as a whole", key ('z', ctrl | alt), "" },
        { "Ctrl+Shift+Alt+Z", key ('z', ctrl | shift | alt), "" },
        { "Delete", key (juce::KeyPress::deleteKey), "deleteNode" },
        { "Backspace is not Delete", key (juce::KeyPress::backspaceKey), "" },
        { "Shift+Delete", key (juce::KeyPress::deleteKey, shift), "" },
        { "Ctrl+0", key ('0', ctrl), "recallScene10" },
        { "Ctrl+Shift+0", key ('0', ctrl | shift), "saveScene10" },
        { "Ctrl+1", key ('1', ctrl), "recallScene1" },
        { "Ctrl+Shift+9", key ('9', ctrl | shift), "saveScene9" },
        { "Space", key (juce::KeyPress::spaceKey), "playStop" },
        { "End", key (juce::KeyPress::endKey), "panic" },
        { "Home", key (juce::KeyPress::homeKey), "resetView" },
        { "F1", key (juce::KeyPress::F1Key), "showDocs" },
        { "F10", key (juce::KeyPress::F10Key), "toggleArrangement" },
        { "F11", key (juce::KeyPress::F11Key), "togglePerformance" },
        { "F12", key (juce::KeyPress::F12Key), "" },
        { "Escape", key (juce::KeyPress::escapeKey), "exitGroupView" },
        { "Tab", key (juce::KeyPress::tabKey), "toggleMinimap" },
        { "Ctrl+,", key (',', ctrl), "audioSettings" },
        { "Ctrl+=", key ('=', ctrl), "zoomIn" },
        { "Ctrl+-", key ('-', ctrl), "zoomOut" },
        { "C", key ('c'), "connectNode" },
        { "Ctrl+C", key ('c', ctrl), "copy" },
        { "D", key ('D'), "disconnectNode" },
        { "key code 0", key (0, ctrl), "" },
    };

    Manager manager;
    // The case name is streamed into the failure message because the loop gives all cases the same
    // source line.
    for (const auto& c : cases)
        EXPECT_EQ (manager.getCommandForKeyPress (c.press), juce::String (c.expected)) << c.name;
}

TEST (KeyboardShortcutManager, SceneKeysAsX11DeliversThem)
{
    // What the X11 peer hands over for Ctrl+8 and for Ctrl+Shift+digit (US layout), with the
    // digit key that is held down at that moment.
    struct Case
    {
        const char* name;
        juce::KeyPress delivered;
        int digitDown; // 0: none
        const char* expected;
    };
    // With Ctrl+Shift held, '!' and a held '1' must become the digit 1 with the same modifiers,
    // which is the table's key for saveScene1. The symbol alone is not enough, as the case with no
    // digit down shows. The last three cases guard the limits: the digit rule needs Shift, letters
    // keep their own code even while a digit is held, and 127 means the digit 8 only together with
    // Ctrl.
    const Case cases[] = {
        { "Ctrl+8 arrives as DEL", juce::KeyPress (127, juce::ModifierKeys (ctrl), 127), 0, "recallScene8" },
        { "Ctrl+Shift+1 arrives as !", key ('!', ctrl | shift), '1', "saveScene1" },
        { "Ctrl+Shift+0 arrives as )", key (')', ctrl | shift), '0', "saveScene10" },
        { "Ctrl+Shift+2 arrives as @", key ('@', ctrl | shift), '2', "saveScene2" },
        { "Ctrl+Shift+8 arrives as *", key ('*', ctrl | shift), '8', "saveScene8" },
        { "a shifted symbol with no digit key down", key ('!', ctrl | shift), 0, "" },
        { "a symbol without Shift stays itself", key (',', ctrl), '1', "audioSettings" },
        { "letters are left alone", key ('S', ctrl | shift), '1', "saveProjectAs" },
        { "DEL without Ctrl is no scene", key (127), 0, "" },
    };

    Manager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The key state is passed in as a function, so a held digit can be simulated without a
        // real keyboard. With digitDown 0 it answers true for code 0 alone, so no digit counts as
        // held.
        const auto tableForm = Manager::tableFormOf (c.delivered, [&] (int code) { return code == c.digitDown; });
        // A table-form key is its own table form, so the manager's lookup can take it as it is.
        const auto found = manager.getCommandForKeyPress (tableForm);
        EXPECT_EQ (found, juce::String (c.expected));
    }

    // Without a digit key held (no key is down in this test), the pure mapping still applies.
    EXPECT_EQ (manager.getCommandForKeyPress (juce::KeyPress (127, juce::ModifierKeys (ctrl), 127)), "recallScene8");
    // The manager's own lookup consults the real key state. With no digit down, '!' stays a symbol
    // that has no binding.
    EXPECT_EQ (manager.getCommandForKeyPress (key ('!', ctrl | shift)), "");
}

// While the flag is set, letters and digits without modifiers are left free for playing notes.
// Ctrl combinations and keys such as Space, Tab and Delete must go on finding their commands.
TEST (KeyboardShortcutManager, QwertyKeyboardTakesPlainLettersAndDigits)
{
    struct Case
    {
        const char* name;
        juce::KeyPress press;
        const char* expected;
    };
    const Case cases[] = {
        { "C", key ('c'), "" },
        { "capital C", key ('C'), "" },
        { "D", key ('d'), "" },
        { "digit 5", key ('5'), "" },
        { "Ctrl+1", key ('1', ctrl), "recallScene1" },
        { "Ctrl+C", key ('c', ctrl), "copy" },
        { "Space", key (juce::KeyPress::spaceKey), "playStop" },
        { "Tab", key (juce::KeyPress::tabKey), "toggleMinimap" },
        { "Delete", key (juce::KeyPress::deleteKey), "deleteNode" },
    };

    Manager manager;
    manager.qwertyKeyboardActive = true;
    for (const auto& c : cases)
        EXPECT_EQ (manager.getCommandForKeyPress (c.press), juce::String (c.expected)) << c.name;

    // The flag is read at each lookup and the bindings are untouched by it, so clearing it is
    // enough to bring C back to connectNode.
    manager.qwertyKeyboardActive = false;
    EXPECT_EQ (manager.getCommandForKeyPress (key ('c')), "connectNode");
}

// Guards the built-in table as a whole. A new default command has to come with a free key and a
// fresh id, and the count below has to follow.
TEST (KeyboardShortcutManager, DefaultTableHasUniqueIdsAndNoConflicts)
{
    Manager manager;
    const auto& commands = manager.getCommands();
    ASSERT_EQ (commands.size(), 56u);

    std::set<juce::String> ids;
    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.id.toStdString());
        // insert reports false in second when the id is already in the set, so a duplicate id
        // fails here.
        EXPECT_TRUE (ids.insert (command.id).second);
        // Key code 0 stands for "no key". Requiring another value means a command is unbound only
        // after an edit or a load, not from the start.
        EXPECT_NE (command.defaultKey.getKeyCode(), 0);
        EXPECT_FALSE (command.customised);
        EXPECT_TRUE (Manager::keysMatch (command.key, command.defaultKey));
        // Every default key leads back to its own command and to no other.
        EXPECT_EQ (manager.findCommandUsingKeyPress (command.defaultKey, command.id), "");
        // The conflict search above compares stored keys, while this goes through the full lookup.
        // It shows that bringing a press to table form does not turn a default key into something
        // else.
        EXPECT_EQ (manager.getCommandForKeyPress (command.defaultKey), command.id);
    }

    // StringArray equality covers order as well as content, so this also fixes the order in which
    // the categories are listed.
    EXPECT_EQ (manager.getCategories(), (juce::StringArray { "File", "Edit", "Transport", "View", "Canvas", "Scenes" }));
    // Category names are matched with their case, so "scenes" does not find "Scenes".
    EXPECT_TRUE (manager.getCommandsInCategory ("scenes").empty());

    // Ten scenes, each recalled then saved, in that order.
    const auto scenes = manager.getCommandsInCategory ("Scenes");
    // Stops the test on a wrong size, because the loop reads up to index 19 without a bounds
    // check.
    ASSERT_EQ (scenes.size(), 20u);
    for (int n = 1; n <= 10; ++n)
    {
        // Scenes count from 1 and take two slots each: n = 1 gives indexes 0 and 1, n = 10 gives
        // 18 and 19.
        EXPECT_EQ (scenes[(size_t) (2 * n - 2)]->id, "recallScene" + juce::String (n));
        EXPECT_EQ (scenes[(size_t) (2 * n - 1)]->id, "saveScene" + juce::String (n));
        EXPECT_EQ (scenes[(size_t) (2 * n - 1)]->name, "Save Scene " + juce::String (n));
    }
    // An id that is not in the table yields an empty key press with code 0, the same answer as for
    // an unbound command. Callers cannot tell the two apart from this result.
    EXPECT_EQ (manager.getKeyPressForCommand ("recallScene11").getKeyCode(), 0);
    EXPECT_EQ (manager.getKeyPressForCommand ("saveScene16").getKeyCode(), 0);
}

TEST (KeyboardShortcutManager, ShortcutTextsComeFromTheFramework)
{
    Manager manager;
    // The letter is shown as a capital whether or not Shift is part of the shortcut, so Shift has
    // to appear as a word of its own.
    EXPECT_EQ (manager.getShortcutText ("saveProjectAs"), "ctrl + shift + S");
    EXPECT_EQ (manager.getShortcutText ("newProject"), "ctrl + N");
    EXPECT_EQ (manager.getShortcutText ("showDocs"), "F1");
    // Compared with the framework's own description instead of a literal, so the test does not
    // depend on how JUCE words this key.
    EXPECT_EQ (manager.getShortcutText ("deleteNode"), key (juce::KeyPress::deleteKey).getTextDescription());
    EXPECT_EQ (manager.getShortcutText ("oscSettings"), "");
    EXPECT_EQ (manager.getShortcutText ("Undo"), ""); // ids are case-sensitive

    // The empty braces make a default KeyPress with key code 0, which is how a command is unbound.
    manager.setKeyPressForCommand ("undo", {});
    EXPECT_EQ (manager.getShortcutText ("undo"), "");
}

// The customised mark comes from comparing the new key with the default, not from the fact that a
// setter was called. Setting the default again must therefore leave no mark.
TEST (KeyboardShortcutManager, BindingSetsCustomisedOnlyForARealChange)
{
    struct Case
    {
        const char* name;
        juce::KeyPress press;
        bool customised;
    };
    // Letter case and the text character do not count as a change, but an added Shift does.
    // Removing the key is a change too, otherwise an unbound command would be lost on saving.
    const Case cases[] = {
        { "the default, lower case", key ('z', ctrl), false },
        { "the default, capital code", key ('Z', ctrl), false },
        { "the default with a text character", juce::KeyPress ('z', juce::ModifierKeys (ctrl), 'z'), false },
        { "another key", key ('y', ctrl), true },
        { "the default key with Shift", key ('z', ctrl | shift), true },
        { "unbound", juce::KeyPress(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Manager manager;
        manager.setKeyPressForCommand ("undo", c.press);
        EXPECT_EQ (manager.getKeyPressForCommand ("undo"), c.press);
        EXPECT_EQ (manager.hasCustomBindings(), c.customised);
        // Reads the mark on the command itself, relying on undo being the first entry of the Edit
        // category.
        EXPECT_EQ (manager.getCommandsInCategory ("Edit").front()->customised, c.customised);

        manager.resetToDefault ("undo");
        EXPECT_FALSE (manager.hasCustomBindings());
        EXPECT_EQ (manager.getKeyPressForCommand ("undo"), key ('z', ctrl));
    }

    Manager manager;
    // Unknown ids are ignored by both calls. No entry is created for them, so Ctrl+J still finds
    // nothing.
    manager.setKeyPressForCommand ("notACommand", key ('j', ctrl));
    manager.resetToDefault ("notACommand");
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (manager.getCommandForKeyPress (key ('j', ctrl)), "");

    manager.setKeyPressForCommand ("copy", {});
    // Ctrl+B is free by default, so the last check below can tell that the reset also dropped this
    // edit.
    manager.setKeyPressForCommand ("paste", key ('b', ctrl));
    EXPECT_EQ (manager.getCommandForKeyPress (key ('c', ctrl)), ""); // unbound keys are skipped
    manager.resetAllToDefaults();
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (manager.getCommandForKeyPress (key ('c', ctrl)), "copy");
    EXPECT_EQ (manager.getCommandForKeyPress (key ('b', ctrl)), "");
}

TEST (KeyboardShortcutManager, ConflictSearchSkipsTheExcludedCommand)
{
    Manager manager;
    // A command's own key is no conflict when that command is the excluded one, so entering the
    // same shortcut again raises no warning.
    EXPECT_EQ (manager.findCommandUsingKeyPress (key ('z', ctrl), "undo"), "");
    EXPECT_EQ (manager.findCommandUsingKeyPress (key ('Z', ctrl), "redo"), "undo");
    // Code 0 means no key, so it matches nothing even with no command excluded.
    EXPECT_EQ (manager.findCommandUsingKeyPress (key (0), ""), "");

    // The QWERTY flag plays no part, and the earlier command in table order wins.
    manager.qwertyKeyboardActive = true;
    EXPECT_EQ (manager.findCommandUsingKeyPress (key ('c'), "toggleQwerty"), "connectNode");
    // Puts the same key on two commands on purpose: the setter does not refuse duplicates. The
    // search then returns newProject, and excluding that one uncovers connectNode.
    manager.setKeyPressForCommand ("newProject", key ('c'));
    EXPECT_EQ (manager.findCommandUsingKeyPress (key ('c'), ""), "newProject");
    EXPECT_EQ (manager.findCommandUsingKeyPress (key ('c'), "newProject"), "connectNode");
}

TEST (KeyboardShortcutManager, SavedElementHoldsOnlyCustomisedBindings)
{
    Manager manager;
    // The result is an XML element, whatever the method name suggests. With nothing customised it
    // is still a real, empty element and not null.
    auto atDefaults = manager.toValueTree();
    ASSERT_NE (atDefaults, nullptr);
    EXPECT_EQ (atDefaults->getTagName(), "KeyboardShortcuts");
    EXPECT_EQ (atDefaults->getNumChildElements(), 0);
    EXPECT_EQ (atDefaults->getNumAttributes(), 0);

    // Copy is edited before undo, yet undo is expected as the first child below, so the output
    // follows table order and not the order of edits.
    manager.setKeyPressForCommand ("copy", {});
    manager.setKeyPressForCommand ("undo", key ('y', ctrl));
    manager.setKeyPressForCommand ("redo", key ('Z', ctrl | shift)); // the default again
    const auto saved = manager.toValueTree();
    // Three edits give two children, because redo was set to its own default and carries no mark.
    ASSERT_EQ (saved->getNumChildElements(), 2);

    const auto* undo = saved->getChildElement (0);
    EXPECT_EQ (undo->getTagName(), "Binding");
    EXPECT_EQ (undo->getStringAttribute ("command"), "undo");
    // 121 is the code of lower-case 'y', stored as decimal text.
    EXPECT_EQ (undo->getStringAttribute ("keyCode"), "121");
    EXPECT_EQ (undo->getStringAttribute ("modifiers"), juce::String (ctrl));
    EXPECT_FALSE (undo->hasAttribute ("unbound"));

    const auto* copy = saved->getChildElement (1);
    EXPECT_EQ (copy->getStringAttribute ("command"), "copy");
    // An unbound command is saved explicitly, since leaving it out would bring its default back on
    // the next load. The key attributes are omitted because there is no key to describe.
    EXPECT_EQ (copy->getStringAttribute ("unbound"), "1");
    EXPECT_FALSE (copy->hasAttribute ("keyCode"));
    EXPECT_FALSE (copy->hasAttribute ("modifiers"));
}

TEST (KeyboardShortcutManager, SavedElementRestoresEveryKey)
{
    Manager edited;
    edited.setKeyPressForCommand ("deleteNode", key (juce::KeyPress::backspaceKey));
    edited.setKeyPressForCommand ("playStop", key (juce::KeyPress::F5Key, shift));
    edited.setKeyPressForCommand ("saveScene10", {});
    edited.setKeyPressForCommand ("zoomIn", key ('+', ctrl | alt));
    edited.setKeyPressForCommand ("copy", key ('c', ctrl)); // unchanged

    // Through text, as the preferences file stores it.
    const auto text = edited.toValueTree()->toString();
    Manager restored;
    restored.setKeyPressForCommand ("undo", key ('u', alt)); // replaced by the load
    // The parsed element is a temporary that is destroyed at the end of this statement, so the
    // manager has to take what it needs during the call.
    restored.fromValueTree (juce::parseXML (text).get());

    for (const auto& command : edited.getCommands())
    {
        SCOPED_TRACE (command.id.toStdString());
        EXPECT_TRUE (Manager::keysMatch (restored.getKeyPressForCommand (command.id), command.key));
        // Pins the exact number as well, so a letter that came back in its other case would fail
        // here.
        EXPECT_EQ (restored.getKeyPressForCommand (command.id).getKeyCode(), command.key.getKeyCode());
    }
    EXPECT_EQ (restored.getCommandForKeyPress (key (juce::KeyPress::backspaceKey)), "deleteNode");
    EXPECT_EQ (restored.getCommandForKeyPress (key ('0', ctrl | shift)), "");
    // Saving the restored manager must give the same text, which also proves that the earlier edit
    // of undo is gone.
    EXPECT_EQ (restored.toValueTree()->toString(), text);
}

// A preferences file may hold key codes and modifier flags as written on a Mac. Loading has to
// turn them into this platform's values, while numbers already in local form pass through.
TEST (KeyboardShortcutManager, ReadsBindingsWrittenWithMacNumbers)
{
    struct Case
    {
        int keyCode, modifiers;
        juce::KeyPress expected;
    };
    // In the Mac numbers 8 is Command, which becomes Ctrl here, while 1 and 4 remain Shift and
    // Alt: 9 = 8 + 1 gives Ctrl+Shift and 12 = 8 + 4 gives Ctrl+Alt. Function keys run on from F1,
    // so 63236 + 9 = 63245 is F10.
    const Case cases[] = {
        { 63272, 8, key (juce::KeyPress::deleteKey, ctrl) },
        { 63273, 0, key (juce::KeyPress::homeKey) },
        { 63275, 1, key (juce::KeyPress::endKey, shift) },
        { 63236, 0, key (juce::KeyPress::F1Key) },
        { 63245, 9, key (juce::KeyPress::F10Key, ctrl | shift) },
        { 63246, 12, key (juce::KeyPress::F11Key, ctrl | alt) },
        { 121, 8, key ('y', ctrl) },
        { 121, 2, key ('y', ctrl) }, // this platform's own form
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("keyCode " + std::to_string (c.keyCode) + " modifiers " + std::to_string (c.modifiers));
        juce::XmlElement tree ("KeyboardShortcuts");
        auto* binding = tree.createNewChildElement ("Binding");
        binding->setAttribute ("command", "undo");
        binding->setAttribute ("keyCode", c.keyCode);
        binding->setAttribute ("modifiers", c.modifiers);

        Manager manager;
        manager.fromValueTree (&tree);
        EXPECT_EQ (manager.getKeyPressForCommand ("undo"), c.expected);
        // Delete with no modifier, F1 and the like may belong to other commands by default. Undo
        // must still be found for each press listed here.
        EXPECT_EQ (manager.getCommandForKeyPress (c.expected), "undo");
        EXPECT_TRUE (manager.hasCustomBindings());
    }

    // The default of deleteNode written with the Mac numbers is no customisation.
    Manager manager;
    // The translation has to happen before the comparison with the default. Otherwise 63272 would
    // look like a different key and deleteNode would be marked as customised.
    manager.fromValueTree (parse (R"(<KeyboardShortcuts><Binding command="deleteNode" keyCode="63272" modifiers="0"/></KeyboardShortcuts>)").get());
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (manager.getCommandForKeyPress (key (juce::KeyPress::deleteKey)), "deleteNode");
}

TEST (KeyboardShortcutManager, UnreadableBindingsKeepTheDefault)
{
    // Each entry has one thing wrong, and the whole binding is then dropped instead of being
    // partly applied. Numbers must be complete, so "121abc" is not read as 121. Key code 0 does
    // not unbind a command; that takes a true unbound attribute. Modifiers that are numbers but
    // out of range, such as -1 and 4096, also reject the binding.
    const char* bindings[] = {
        R"(<Binding command="undo"/>)",
        R"(<Binding command="undo" keyCode="0" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="abc" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="121abc" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="-121" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="99999999999999999999" modifiers="2"/>)",
        R"(<Binding command="undo" keyCode="121" modifiers="-1"/>)",
        R"(<Binding command="undo" keyCode="121" modifiers="4096"/>)",
        R"(<Binding command="undo" unbound="0"/>)",
        R"(<Binding command="undo" unbound="no"/>)",
        R"(<Binding command="Undo" keyCode="121" modifiers="2"/>)",
        R"(<Binding command="notACommand" keyCode="121" modifiers="2"/>)",
        R"(<Binding keyCode="121" modifiers="2"/>)",
        R"(<Other command="undo" keyCode="121" modifiers="2"/>)",
    };

    for (const auto* binding : bindings)
    {
        SCOPED_TRACE (binding);
        const auto tree = parse ((juce::String ("<KeyboardShortcuts>") + binding + "</KeyboardShortcuts>").toRawUTF8());
        // A null tree would leave the manager unchanged, so a typing error in the XML above is
        // stopped here and does not show up as a puzzling failure further down.
        ASSERT_NE (tree, nullptr);
        Manager manager;
        // Paste is not named in the XML. If it were still unbound after the load,
        // hasCustomBindings would report true.
        manager.setKeyPressForCommand ("paste", {}); // reset by the load
        manager.fromValueTree (tree.get());
        EXPECT_EQ (manager.getKeyPressForCommand ("undo"), key ('z', ctrl));
        EXPECT_FALSE (manager.hasCustomBindings());
        EXPECT_EQ (manager.getCommandForKeyPress (key ('y', ctrl)), "");
    }
}

// Missing or non-numeric modifiers do not reject the binding, unlike the out-of-range numbers in
// the previous test. The value 2147483648 is one above the largest 32-bit int and counts as no
// number.
TEST (KeyboardShortcutManager, ModifiersThatAreNoNumberReadAsNone)
{
    const char* bindings[] = {
        R"(<Binding command="undo" keyCode="121"/>)",
        R"(<Binding command="undo" keyCode="121" modifiers="ctrl"/>)",
        R"(<Binding command="undo" keyCode="121" modifiers="2147483648"/>)",
    };
    for (const auto* binding : bindings)
    {
        SCOPED_TRACE (binding);
        const auto tree = parse ((juce::String ("<KeyboardShortcuts>") + binding + "</KeyboardShortcuts>").toRawUTF8());
        Manager manager;
        manager.fromValueTree (tree.get());
        // The key code is kept and the modifiers become none, so plain Y replaces Ctrl+Z.
        EXPECT_EQ (manager.getKeyPressForCommand ("undo"), key ('y'));
        EXPECT_EQ (manager.getCommandForKeyPress (key ('y')), "undo");
        EXPECT_EQ (manager.getCommandForKeyPress (key ('z', ctrl)), "");
    }
}

TEST (KeyboardShortcutManager, LoadingFollowsDocumentOrderAndUnbound)
{
    Manager manager;
    // Code 121 is 'y', 117 is 'u', 99 is 'c' and 100 is 'd'. Copy carries both a true unbound
    // attribute and its own default key, and unbound has to win. The leading space in " true" must
    // not stop it from being read as true.
    manager.fromValueTree (parse (R"(<KeyboardShortcuts>
        <Binding command="undo" keyCode="121" modifiers="2"/>
        <Binding command="undo" keyCode="117" modifiers="2"/>
        <Binding command="copy" unbound="yes" keyCode="99" modifiers="2"/>
        <Binding command="paste" unbound=" true"/>
        <Binding command="newProject" keyCode="100" modifiers="0"/>
      </KeyboardShortcuts>)").get());

    EXPECT_EQ (manager.getKeyPressForCommand ("undo"), key ('u', ctrl)); // the later binding wins
    EXPECT_EQ (manager.getKeyPressForCommand ("copy").getKeyCode(), 0);
    EXPECT_EQ (manager.getKeyPressForCommand ("paste").getKeyCode(), 0);
    // newProject now shares D with disconnectNode: the earlier in table order is found.
    EXPECT_EQ (manager.getCommandForKeyPress (key ('d')), "newProject");
    // Five bindings were read but undo appears twice, so four commands are customised: undo, copy,
    // paste and newProject.
    EXPECT_EQ (manager.toValueTree()->getNumChildElements(), 4);

    // A null element changes nothing.
    manager.fromValueTree (nullptr);
    EXPECT_EQ (manager.getKeyPressForCommand ("undo"), key ('u', ctrl));
}

} // namespace orvel::test::keyboardShortcutManagerTest
