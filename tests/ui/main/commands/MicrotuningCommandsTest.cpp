/*
 * Exercises MicrotuningCommands with a bare component and a project, without a main window. Status
 * texts go into a list instead of a status line, and most checks compare that whole list, so a
 * message too many fails as well as a missing one.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "core/control/MTSManager.h"
#include "core/project/OrvelProject.h"
#include "ui/main/commands/MicrotuningCommands.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <gtest/gtest.h>

namespace orvel::test::microtuningCommandsTest
{
namespace
{

struct MicrotuningCommandsFixture : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    juce::Component window;
    juce::StringArray statuses;
    // The commands must follow the fixture's project variable and not a copy of it, because a test
    // sets it to nullptr after they are built.
    MicrotuningCommands commands { { window, project, [this] (const juce::String& text) { statuses.add (text); } } };
    TempFolder temp;

    // The manager is one shared instance, so a mode left on would carry over into later tests.
    ~MicrotuningCommandsFixture() override { MTSManager::getInstance().setMode (MTSManager::Mode::off); }
};

TEST_F (MicrotuningCommandsFixture, TheModesAndTheMenuSayWhatTheTuningDoes)
{
    commands.setMode (0);
    commands.setMode (3);   // no such mode
    commands.setMode (-1);
    // One text for three calls: modes outside the known range are ignored without a message.
    EXPECT_EQ (statuses, juce::StringArray ({ "MTS-ESP: Off" }));

    const auto menu = commands.createMenu();
    // Both start as the opposite of what is expected, so an item missing from the menu fails the
    // test too.
    bool offTicked = false, loadEnabled = true;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.itemID == OrvelMenuModel::tuningOffId)
            offTicked = item.isTicked;
        if (item.itemID == OrvelMenuModel::loadSclId)
            loadEnabled = item.isEnabled;
    }
    EXPECT_TRUE (offTicked);
    EXPECT_FALSE (loadEnabled);   // scales load into the master tuning only
}

TEST_F (MicrotuningCommandsFixture, ATuningFileThatDoesNotLoadSaysSo)
{
    struct Case { bool isScale; const char* status; };
    for (const auto c : { Case { true, "MTS-ESP: Failed to load scale" }, Case { false, "MTS-ESP: Failed to load keyboard mapping" } })
    {
        SCOPED_TRACE (c.isScale ? "scale" : "keyboard map");
        const auto file = temp / (c.isScale ? "broken.scl" : "broken.kbm");
        file.replaceWithText ("not a tuning");
        // Emptied in each round, so that exactly one status is expected per file.
        statuses.clear();
        commands.loadTuningFile (file, c.isScale);
        EXPECT_EQ (statuses, juce::StringArray ({ c.status }));
    }
}

TEST_F (MicrotuningCommandsFixture, WithoutAProjectNothingHappens)
{
    project = nullptr;
    commands.setMode (0);
    commands.reset();
    // x.scl is never created, yet not even the "Failed to load" status appears, because the
    // project is missing.
    commands.loadTuningFile (temp / "x.scl", true);
    EXPECT_TRUE (statuses.isEmpty());
    EXPECT_EQ (commands.createMenu().getNumItems(), 0);
}

} // namespace
} // namespace orvel::test::microtuningCommandsTest
