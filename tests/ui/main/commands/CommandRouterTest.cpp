/*
 * Sends key presses through a router that uses the real shortcut manager, while the tests decide
 * what an open workspace answers and whether a key plays a note. A key is turned into a command
 * name, offered to the open workspace unless the command belongs to every view, and then run from
 * the registered commands, provided operations or families. Handlers write to one list, so a test
 * compares what the router returned, meaning whether the key was used, with what really ran.
 */
#include "TestSupport.h"

#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/commands/CommandRouter.h"

#include <gtest/gtest.h>

namespace orvel::test::commandRouterTest
{
namespace
{

struct CommandRouterFixture : ::testing::Test
{
    KeyboardShortcutManager shortcuts;
    juce::StringArray ran;
    // With a value a workspace is open: true means it used the key, false that it had no use for
    // it.
    std::optional<bool> workspaceAnswer;   // none: the canvas shows
    juce::StringArray workspaceSaw;
    bool playingKey = false;
    CommandRouter::Action copyOperation;   // provided elsewhere, or not
    // The callbacks read the members above at each key press, so a test changes the router's
    // surroundings just by assigning to them.
    CommandRouter router { { shortcuts,
                             [this] (const juce::KeyPress&, const juce::String& command) -> std::optional<bool>
                             {
                                 if (workspaceAnswer.has_value())
                                     workspaceSaw.add (command);
                                 return workspaceAnswer;
                             },
                             [this] (const juce::KeyPress&) { return playingKey; } } };

    CommandRouterFixture()
    {
        for (const auto* command : { "undo", "toggleMixer", "showNodePalette" })
            router.add (command, [this, name = juce::String (command)] { ran.add (name); });
        // Registered while still empty. The router has to look at this variable each time, as the
        // tests fill and empty it later.
        router.addProvided ("copy", copyOperation);
        // A family is registered by its prefix and its handler gets the full name, so
        // "recallScene3" arrives whole.
        router.addFamily ("recallScene", [this] (const juce::String& command) { ran.add (command); });
        router.addForEveryWorkspace ("showNodePalette");
    }

    juce::KeyPress keyFor (const juce::String& command) const { return shortcuts.getKeyPressForCommand (command); }
};

TEST_F (CommandRouterFixture, AKeyRunsTheCommandItsShortcutNames)
{
    struct Case { const char* command; bool used; const char* ran; };
    const Case cases[] = { { "undo", true, "undo" },
                           { "toggleMixer", true, "toggleMixer" },
                           { "recallScene3", true, "recallScene3" },
                           { "redo", false, "" } };   // bound to a key, but nothing registered
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        ran.clear();
        ASSERT_TRUE (keyFor (c.command).isValid());
        EXPECT_EQ (router.keyPressed (keyFor (c.command)), c.used);
        EXPECT_EQ (ran.joinIntoString (","), juce::String (c.ran));
    }
}

TEST_F (CommandRouterFixture, AProvidedOperationIsUsedExactlyWhileItIsProvided)
{
    EXPECT_FALSE (router.keyPressed (keyFor ("copy")));
    copyOperation = [this] { ran.add ("copied"); };
    EXPECT_TRUE (router.keyPressed (keyFor ("copy")));
    EXPECT_EQ (ran, juce::StringArray ({ "copied" }));
    copyOperation = nullptr;
    EXPECT_FALSE (router.run ("copy"));
}

TEST_F (CommandRouterFixture, AnOpenWorkspaceTakesTheKeysButThoseForEveryView)
{
    workspaceAnswer = true;
    EXPECT_TRUE (router.keyPressed (keyFor ("undo")));
    EXPECT_TRUE (ran.isEmpty());   // the workspace used it
    EXPECT_EQ (workspaceSaw, juce::StringArray ({ "undo" }));

    workspaceAnswer = false;
    // A refusal by the workspace ends the matter: the key is reported unused and does not fall
    // through to the mixer command.
    EXPECT_FALSE (router.keyPressed (keyFor ("toggleMixer")));   // the workspace has no use for it
    EXPECT_TRUE (ran.isEmpty());

    EXPECT_TRUE (router.keyPressed (keyFor ("showNodePalette")));
    EXPECT_EQ (ran, juce::StringArray ({ "showNodePalette" }));
    // The two are undo and toggleMixer.
    EXPECT_EQ (workspaceSaw.size(), 2);   // never asked about the palette
}

TEST_F (CommandRouterFixture, AKeyWithoutACommandIsUsedOnlyAsAPlayingNote)
{
    const juce::KeyPress unbound ('q', juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier, 0);
    // Checked first, because a combination bound to a command would take another path and prove
    // nothing about notes.
    ASSERT_TRUE (shortcuts.getCommandForKeyPress (unbound).isEmpty());
    EXPECT_FALSE (router.keyPressed (unbound));
    playingKey = true;
    EXPECT_TRUE (router.keyPressed (unbound));
    EXPECT_TRUE (ran.isEmpty());
}

} // namespace
} // namespace orvel::test::commandRouterTest
