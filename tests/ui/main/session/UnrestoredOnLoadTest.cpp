// A project that cannot sound in full opens all the same, and the window says so: the status
// line names what is missing once, the boxes carry a mark with the reason, and a scan is
// offered for plug-ins the list of scanned plug-ins does not hold; a scan that finds them
// brings the nodes back. A list of scanned plug-ins that cannot be read is said too.

#include "TestSupport.h"
#include "ui/main/FreshSessionFixture.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/host/HostTestSupport.h"
#include "core/host/KnownPluginStore.h"
#include "core/project/OrvelProject.h"
#include "base/SampleStore.h"
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::unrestoredOnLoadTest
{

struct UnrestoredOnLoad : public FreshSessionFixture
{
    std::vector<juce::String> offers;
    std::function<void (bool)> answerOffer;

    std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        main->askToScanForPlugins = [this] (const juce::String& message, std::function<void (bool)> answer)
        {
            offers.push_back (message);
            answerOffer = std::move (answer);
        };
        return main;
    }

    static juce::Component* findDesktopWindow (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == name && c->isVisible())
                return c;
        return nullptr;
    }
};

// JX10 and a Waveform saved on one machine; opened where the list of scanned plug-ins is empty
// and the sample store no longer holds the loop.
TEST_F (UnrestoredOnLoad, TheStatusLineNamesWhatIsMissingTheBoxesAreMarkedAndAScanIsOffered)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    const auto song = files / "Gig.ovi";
    std::optional<juce::PluginDescription> jx10;
    {
        auto author = makeMain();
        auto& project = author->getProject();
        jx10 = findInstalledLv2 (author->getEngine(), jx10Uri);
        ASSERT_TRUE (jx10.has_value()) << "mda-lv2 is installed by scripts/deps.sh";
        project.openPluginEditor = [] (engine::Plugin&) {};
        auto* synth = project.loadPluginAsNode (jx10->name, "LV2");
        ASSERT_NE (synth, nullptr);
        ASSERT_TRUE (author->connectNodeToMixer (synth));
        const auto tone = files / "Loop.wav";
        ASSERT_TRUE (engine::test::writeSineFile (tone, 44100.0, 220.0, 1.0));
        auto waveform = std::make_unique<Waveform>();
        waveform->loadAudioFile (tone);
        waveform->posX = 200.0f;
        waveform->posY = 450.0f;
        auto* loop = project.addNode (std::move (waveform));
        project.wireUpWaveform (loop);
        ASSERT_TRUE (project.saveToFile (song));
        author->getEngine().getPluginManager().knownPluginList.clear();
    }
    for (const auto& entry : getSampleStoreFolder().findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (entry.deleteFile());

    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    auto main = makeMain();
    main->setSize (1280, 800);
    ASSERT_TRUE (main->loadProject (song));
    EXPECT_EQ (main->getStatusText(), "Loaded: Gig.ovi  -  plug-in not found: MDA JX10; audio missing: Loop");

    auto& canvas = *main->getCanvas();
    const auto markOf = [&canvas, &main] (const juce::String& name) -> juce::String
    {
        for (const auto& node : main->getProject().getNodes())
            if (node->name == name)
                if (auto* box = canvas.findComponentForNode (node.get()))
                    return box->getMissingText();
        return "(no box)";
    };
    EXPECT_EQ (markOf ("MDA JX10"), "plug-in not found: MDA JX10 - scan for plug-ins to load it");
    EXPECT_EQ (markOf ("Loop"), "audio missing: Loop");
    EXPECT_EQ (markOf ("Mixer"), "");
    canvas.fitAll();
    pumpUiMessages (100);
    main->sendLookAndFeelChange();
    EXPECT_TRUE (saveScreenshot (*main, "missing-marks").existsAsFile());

    // The scan is offered once, naming the plug-in; yes opens the list and starts the LV2 scan
    // with the choice of its folders.
    ASSERT_EQ (offers.size(), 1u);
    EXPECT_TRUE (offers[0].contains ("MDA JX10")) << offers[0];
    answerOffer (true);
    ASSERT_TRUE (waitFor ([] { return findDesktopWindow ("Select folders to scan...") != nullptr; }, 5000));
    auto* plugins = dynamic_cast<juce::DialogWindow*> (findDesktopWindow ("Plugins"));
    ASSERT_NE (plugins, nullptr);
    EXPECT_FALSE (plugins->isCurrentlyModal()) << "the list's own windows are the only modal ones";
    if (auto* folders = dynamic_cast<juce::AlertWindow*> (findDesktopWindow ("Select folders to scan...")))
        folders->exitModalState (0);
    pumpUiMessages (50);

    // What the scan would find: the node loads its instrument and its mark goes.
    main->getEngine().getPluginManager().knownPluginList.addType (*jx10);
    ASSERT_TRUE (waitFor ([&main] { return main->getStatusText() == "Loading the plug-ins the scan found: MDA JX10"; }, 5000))
        << main->getStatusText();
    ASSERT_TRUE (waitFor ([&]
                          {
                              for (const auto& box : canvas.getNodeBoxes())
                                  box->refreshMissingMark();
                              return markOf ("MDA JX10").isEmpty();
                          },
                          20000));
    EXPECT_EQ (markOf ("Loop"), "audio missing: Loop");
    EXPECT_EQ (offers.size(), 1u) << "offered once per load";
}

TEST_F (UnrestoredOnLoad, AListOfScannedPluginsThatCannotBeReadIsSaidAndAScanOffered)
{
    const auto list = home.dataFolder().getChildFile (KnownPluginStore::fileName);
    ASSERT_TRUE (list.getParentDirectory().createDirectory());
    ASSERT_TRUE (list.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"MDA JX10\" format=\"LV"));
    auto main = makeMain();
    ASSERT_TRUE (waitFor ([&] { return ! offers.empty(); }, 5000)) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "The list of scanned plug-ins could not be read  -  scan for plug-ins again");
    EXPECT_TRUE (offers[0].contains ("could not be read")) << offers[0];
    EXPECT_EQ (main->getEngine().getPluginManager().knownPluginList.getNumTypes(), 0);
}

} // namespace orvel::test::unrestoredOnLoadTest
