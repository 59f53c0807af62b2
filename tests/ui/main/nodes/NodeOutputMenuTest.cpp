// The "Output" submenu of a node's menu on the canvas, on a device with eight outputs: a node with
// audio is routed to another output pair of the device from its box, a plug-in with more output
// pairs routes each pair in a submenu of its own, "Mute FX sends on aux out" switches; each
// choice is one undo step. Without extra pairs, and for the Mixer, there is no "Output".

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/playback/RoutingTestSupport.h"
#include "ui/main/MainWindowFixture.h"

namespace orvel::test::nodeOutputMenuTest
{
namespace
{
const juce::StringArray eightOutputs { "Out 1", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6", "Out 7", "Out 8" };

/** The main window on an engine whose audio device has eight outputs, opened with two. */
struct NodeOutputMenu : MainWindowFixture
{
    std::unique_ptr<engine::EngineBehaviour> makeEngineBehaviour() override
    {
        return std::make_unique<engine::test::TestEngineBehaviour> (eightOutputs);
    }

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        auto& devices = main->getEngine().getDeviceManager();
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = engine::FakeAudioIODeviceType::fakeDeviceName;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, 2, true);
        ASSERT_TRUE (devices.getAudioDeviceManager().initialise (0, 2, nullptr, false, {}, &setup).isEmpty());
        devices.rebuildWaveDeviceLists();
        ASSERT_TRUE (main->getProject().hasExtraOutputPairs());
    }

    NodeComponent& boxOf (CompositionNode* node) { return *main->getCanvas()->findComponentForNode (node); }

    /** Right-clicks a node's box and takes the path of items in its menu. */
    ::testing::AssertionResult choose (CompositionNode* node, const juce::StringArray& path)
    {
        auto& box = boxOf (node);
        return chooseFromContextMenu (box, { box.getWidth() * 0.5f, 14.0f }, path);
    }

    juce::String pairName (int pair) const { return main->getProject().getOutputPairName (pair); }

    /** The window with the menus open on it, as the screen shows them. */
    void screenshotWithMenus (const juce::String& name)
    {
        auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
        {
            juce::Graphics g (image);
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != window.get() && c->isVisible() && c->isCurrentlyModal (false))
                {
                    const auto at = main->getLocalPoint (nullptr, c->getScreenPosition());
                    g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f), at.x, at.y);
                }
        }
        const auto file = screenshotFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
};
} // namespace

TEST_F (NodeOutputMenu, AWaveformIsRoutedToAnotherOutputPairFromItsBox)
{
    const auto file = files.get().getChildFile ("Loop.wav");
    ASSERT_TRUE (writeAudioFile (file, sineBuffer (2, 44100, 44100.0, 220.0, 0.5f), 44100.0));
    dropOnCanvas ({ file.getFullPathName() }, { 200, 200 });
    auto* waveform = dynamic_cast<Waveform*> (newest());
    ASSERT_NE (waveform, nullptr);
    ASSERT_EQ (waveform->outputBus, 0);

    // The submenu open, for the picture: the main mix ticked, the device's other pairs below it.
    auto& box = boxOf (waveform);
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
    sendMouseEvent (box, { box.getWidth() * 0.5f, 14.0f }, {});
    sendMouseEvent (box, { box.getWidth() * 0.5f, 14.0f }, juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (box, { box.getWidth() * 0.5f, 14.0f }, {});
    juce::AccessibilityHandler* output = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (output = findShownMenuItem ("Output")) != nullptr; }));
    ASSERT_TRUE (output->getActions().invoke (juce::AccessibilityActionType::showMenu));
    ASSERT_TRUE (pumpUntil ([&] { return findShownMenuItem (pairName (1)) != nullptr && findShownMenuItem ("Mute FX sends on aux out") != nullptr; }));
    EXPECT_NE (findShownMenuItem (pairName (0)), nullptr) << "the main mix is offered";
    screenshotWithMenus ("node-output-menu");

    const int steps = snapshots();
    ASSERT_TRUE (chooseInOpenMenu ({ pairName (1) }, [] (std::function<bool()> c) { return pumpUntil (c); }));
    ASSERT_TRUE (pumpUntil ([&] { return waveform->outputBus == 1; }));
    EXPECT_EQ (snapshots(), steps + 1);
    EXPECT_EQ (box.getOutputBadgeText(), "3/4") << "the box says where its audio goes";

    // The menu shows the choice ticked, and the flag of the sends switches from it too.
    auto seen = findSubMenu (main->buildNodeMenu (*waveform), "Output");
    ASSERT_TRUE (seen.has_value());
    const auto ticked = findMenuItem (seen->first, MainComponent::firstOutputPairMenuItem + 1);
    ASSERT_TRUE (ticked.has_value());
    EXPECT_TRUE (ticked->ticked);
    ASSERT_TRUE (choose (waveform, { "Output", "Mute FX sends on aux out" }));
    ASSERT_TRUE (pumpUntil ([&] { return waveform->sendsFollowOutput; }));
    EXPECT_EQ (snapshots(), steps + 2);

    const auto id = waveform->getId(); // the undo puts other nodes in the place of these
    main->undo();
    auto* restored = dynamic_cast<Waveform*> (main->getProject().findNode (id));
    ASSERT_NE (restored, nullptr);
    EXPECT_FALSE (restored->sendsFollowOutput);
    EXPECT_EQ (restored->outputBus, 1);
}

TEST_F (NodeOutputMenu, APluginWithMoreOutputPairsRoutesEachPairFromItsOwnSubmenu)
{
    auto& project = main->getProject();
    main->getEngine().getPluginManager().createBuiltInType<engine::test::MultiOutputTestPlugin>();
    auto* kit = addInstrument (project, "Kit");
    auto plugin = project.getEdit()->getPluginCache().createNewPlugin (engine::test::MultiOutputTestPlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);
    kit->getTrack()->getPluginList().insertPlugin (plugin, 0);
    kit->setPlugin (plugin);
    kit->name = "Kit";
    kit->updateMidiCapabilities();
    kit->posX = 420.0f;
    kit->posY = 300.0f;
    ASSERT_EQ (kit->getExtraOutputPairCount(), 1) << "four output channels";
    main->refreshCanvas (true);
    ASSERT_NE (main->getCanvas()->findComponentForNode (kit), nullptr);

    const auto menu = findSubMenu (main->buildNodeMenu (*kit), "Output");
    ASSERT_TRUE (menu.has_value());
    juce::StringArray titles;
    for (juce::PopupMenu::MenuItemIterator it (menu->first); it.next();)
        if (it.getItem().subMenu != nullptr)
            titles.add (it.getItem().text);
    EXPECT_EQ (titles, (juce::StringArray { "Main out", "Pair 3/4" }));

    const int steps = snapshots();
    ASSERT_TRUE (choose (kit, { "Output", "Pair 3/4", pairName (2) }));
    ASSERT_TRUE (pumpUntil ([&] { return kit->pairOutputs.count (1) == 1; }));
    EXPECT_EQ (kit->pairOutputs.at (1), 2) << "the plug-in's second pair goes to the device's third";
    EXPECT_EQ (kit->outputBus, 0) << "its main out stays on the main mix";
    EXPECT_EQ (snapshots(), steps + 1);
    ASSERT_TRUE (choose (kit, { "Output", "Main out", pairName (3) }));
    ASSERT_TRUE (pumpUntil ([&] { return kit->outputBus == 3; }));
    EXPECT_EQ (boxOf (kit).getOutputBadgeText(), "7/8+");
}

TEST_F (NodeOutputMenu, TheMixerAndNodesWithoutAudioHaveNoOutputAndNeitherHasAnyNodeWithoutExtraPairs)
{
    auto& project = main->getProject();
    auto* mixer = dynamic_cast<MixerNode*> (project.getNodes().front().get());
    ASSERT_NE (mixer, nullptr);
    EXPECT_FALSE (findSubMenu (main->buildNodeMenu (*mixer), "Output").has_value());
    ASSERT_TRUE (addFromPalette ("Pattern"));
    ASSERT_TRUE (pumpUntil ([this] { return newest()->getNodeType() == toInt (NodeType::pattern); }));
    EXPECT_FALSE (findSubMenu (main->buildNodeMenu (*newest()), "Output").has_value()) << "notes have no device output";

    auto* instrument = addInstrument (project, "Synth");
    main->refreshCanvas (true);
    EXPECT_TRUE (findSubMenu (main->buildNodeMenu (*instrument), "Output").has_value());

    // The device opened with two outputs only: nothing to route to.
    auto& devices = main->getEngine().getDeviceManager();
    devices.getAudioDeviceManager().closeAudioDevice();
    devices.rebuildWaveDeviceLists();
    ASSERT_FALSE (project.hasExtraOutputPairs());
    EXPECT_FALSE (findSubMenu (main->buildNodeMenu (*instrument), "Output").has_value());
}

} // namespace orvel::test::nodeOutputMenuTest
