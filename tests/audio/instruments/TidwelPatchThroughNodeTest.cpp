#include "composition/nodes/PluginNodeTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <gtest/gtest.h>

namespace tidwelPatchThroughNodeTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
struct TidwelNode
{
    TidwelNode()
    {
        registerOwnPluginTypes (e.engine.getPluginManager());
        auto p = e.createPlugin (TidwelPlugin::xmlTypeName);
        tidwel = dynamic_cast<TidwelPlugin*> (p.get());
        node.internalType = "tidwel";
        node.setTrack (e.trackWith (p));
        node.setPlugin (p);
    }

    NodeEngine e;
    PluginNode node;
    TidwelPlugin* tidwel = nullptr;
};
} // namespace

// A Tidwel sound travels in its Plugin node's saved tree and comes back on a new instrument.
TEST (TidwelPatchThroughNode, SettingsSurviveSaveAndRestoreOfTheNode)
{
    TidwelNode original;
    ASSERT_NE (original.tidwel, nullptr);
    // osc2Level is bound to a parameter: it is set there, as the presets and the editor do (the
    // saved patch takes a bound setting from its parameter).
    auto* osc2Level = original.tidwel->getParameterByID ("osc2Level");
    ASSERT_NE (osc2Level, nullptr);
    osc2Level->setParameter (0.65f, juce::sendNotification);
    ASSERT_TRUE (original.tidwel->setSettingValue ("lfoDest", 2));
    ASSERT_TRUE (original.tidwel->setSettingValue ("reverbEnabled", 1));

    const auto tree = juce::ValueTree::fromXml (original.node.saveState().toXmlString());
    ASSERT_TRUE (tree.getChildWithName ("TidwelPatch").isValid());

    TidwelNode restored;
    ASSERT_NE (restored.tidwel, nullptr);
    EXPECT_NE (restored.tidwel->getSettingValue ("osc2Level"), 0.65);

    restored.node.restoreState (tree);
    applyInstrumentStateToPlugin (restored.node);
    EXPECT_NEAR (restored.tidwel->getSettingValue ("osc2Level"), 0.65, 1.0e-6);
    EXPECT_EQ (restored.tidwel->getSettingValue ("lfoDest"), 2.0);
    EXPECT_EQ (restored.tidwel->getSettingValue ("reverbEnabled"), 1.0);
}

} // namespace tidwelPatchThroughNodeTest
