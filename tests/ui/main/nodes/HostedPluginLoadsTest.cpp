// A hosted plug-in's window opened through the node actions while its instance is still on its
// way: the window waits for it, and a plug-in that never comes ends with its load error.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/HostedPluginLoads.h"

namespace orvel::test::hostedPluginLoadsTest
{

using HostedPluginWindow = NodeActionsFixture;

TEST_F (HostedPluginWindow, TheWindowOpensOnceTheInstanceArrives)
{
    auto& synth = addShownBuiltIn ("Strings");
    ASSERT_NE (synth.getPlugin(), nullptr);
    int looks = 0, windows = 0;
    isPluginInstanceReady = [&looks] (PluginNode&) { return ++looks >= 3; };
    showPluginWindow = [&windows] (PluginNode&) { ++windows; };

    actions.pluginLoads().openPluginWindow (synth);
    EXPECT_EQ (status, "Loading Strings...");
    EXPECT_EQ (windows, 0);

    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return windows > 0; }));
    EXPECT_EQ (windows, 1);
    EXPECT_EQ (looks, 3);
    EXPECT_EQ (status, "Ready");
}

TEST_F (HostedPluginWindow, AnInstanceThatNeverArrivesEndsWithItsLoadError)
{
    auto& synth = addShownBuiltIn ("Choir");
    ASSERT_NE (synth.getPlugin(), nullptr);
    int looks = 0, windows = 0;
    isPluginInstanceReady = [&looks] (PluginNode&) { ++looks; return false; };
    pluginLoadError = [] (PluginNode&) { return juce::String ("the bundle is damaged"); };
    showPluginWindow = [&windows] (PluginNode&) { ++windows; };

    actions.pluginLoads().openPluginWindow (synth);

    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return status != "Loading Choir..."; }));
    EXPECT_EQ (status, "Choir: the bundle is damaged");
    EXPECT_EQ (looks, 1 + HostedPluginLoads::pluginLoadChecks);
    EXPECT_EQ (windows, 0);
}

} // namespace orvel::test::hostedPluginLoadsTest
