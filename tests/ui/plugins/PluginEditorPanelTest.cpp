// The hosted plug-in editor in the main window with installed LV2 plug-ins: when the MIDI-effect
// toggle shows, what a role change does to the node, its cables, its track and the undo history,
// the box made again after the click, modulated gain on the slider, and "Open Plugin" after the
// user closed the plug-in's window.

#include "composition/nodes/PluginNode.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/plugins/PluginEditorPanel.h"
#include "ui/plugins/PluginWindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace orvel::test::pluginEditorPanelTest
{

struct HostedEditor : MainWindowFixture
{
    void TearDown() override
    {
        if (main != nullptr)
            main->setEditorPanel (nullptr);
        panel.reset();
        MainWindowFixture::TearDown();
    }

    OrvelProject& project() const { return main->getProject(); }
    engine::Engine& hostEngine() const { return main->getEngine(); }

    /** A hosted node whose instance is running and whose MIDI abilities are known. */
    PluginNode* load (const juce::PluginDescription& d, bool asEffect, bool asMidiEffect = false)
    {
        auto& p = project();
        auto* node = asMidiEffect ? p.loadMidiEffectAsNode (d.name, "LV2") : asEffect ? p.loadEffectAsNode (d.name, "LV2")
                                                                                         : p.loadPluginAsNode (d.name, "LV2");
        if (node == nullptr)
            return nullptr;
        main->getCanvas()->addNode (node);
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
        if (hosted == nullptr || ! pumpUntil ([hosted] { return hosted->getAudioPluginInstance() != nullptr && ! hosted->isInitialisingAsync(); }))
            return nullptr;
        node->updateMidiCapabilities();
        return node;
    }

    /** The node's editor as the program makes it, shown docked in the main window. */
    PluginEditorPanel& show (CompositionNode* node)
    {
        main->setEditorPanel (nullptr);
        auto made = NodeEditorPanel::createForNode (node);
        panel.reset (dynamic_cast<PluginEditorPanel*> (made.release()));
        EXPECT_NE (panel, nullptr);
        main->setEditorPanel (panel.get());
        main->setDockedPanel (MainComponent::DockedPanel::editor);
        pumpUiMessages (20);
        return *panel;
    }

    void cable (CompositionNode& from, int sourcePort, CompositionNode& to, int targetPort)
    {
        const NodeConnection record { from.getId(), to.getId(), sourcePort, targetPort };
        from.addOutputConnection (record);
        to.addInputConnection (record);
        project().connectNodes (&from, &to, 0);
        main->getCanvas()->addConnection (main->getCanvas()->findComponentForNode (&from),
                                          main->getCanvas()->findComponentForNode (&to), targetPort, sourcePort);
    }

    /** Waits until a message posted now has been delivered, so every message posted before it
        has run too. */
    static bool afterQueuedMessages()
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        return pumpUntil ([delivered] { return delivered->load(); });
    }

    std::unique_ptr<PluginEditorPanel> panel;
};

// Built-in: never. Audio effect: only while its plug-in makes MIDI. Instrument and MIDI
// effect: always. The preferred height follows the toggle.
TEST_F (HostedEditor, TheMidiEffectToggleShowsByTheNodesRole)
{
    const auto delay = findInstalledLv2 (hostEngine(), mdaDelayUri);
    const auto transpose = findInstalledLv2 (hostEngine(), transposeUri);
    const auto jx10 = findInstalledLv2 (hostEngine(), jx10Uri);
    if (! delay || ! transpose || ! jx10)
        GTEST_SKIP() << "mda or x42 LV2 plug-ins are not installed (scripts/deps.sh)";

    auto* builtIn = project().loadInternalPluginAsNode ("ambrel");
    ASSERT_NE (builtIn, nullptr);
    struct Case
    {
        const char* what;
        PluginNode* node;
        bool shown;
    };
    const Case cases[] = {
        { "built-in", builtIn, false },
        { "effect without MIDI", load (*delay, true), false },
        { "effect producing MIDI", load (*transpose, true), true },
        { "instrument", load (*jx10, false), true },
        { "MIDI effect", load (*transpose, false, true), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NE (c.node, nullptr);
        EXPECT_EQ (PluginEditorPanel::shouldShowMidiEffectToggle (c.node), c.shown);
        // Built-in instruments and effects have editors of their own; the rule is still the
        // hosted editor's, so each node is shown in it directly.
        EXPECT_EQ (NodeEditorPanel::editorClassNameFor (c.node) == "PluginEditorPanel", c.node != builtIn);
        PluginEditorPanel p (c.node);
        EXPECT_EQ (p.isToggleShown(), c.shown);
        EXPECT_EQ (p.midiEffectToggle.getParentComponent() == &p, c.shown);
        EXPECT_EQ (p.getPreferredHeight(), c.shown ? 192 : 164);
        EXPECT_EQ (p.midiEffectToggle.getToggleState(), c.node->midiEffect);
    }
}

TEST_F (HostedEditor, TheToggleFollowsAnEffectThatStartsMakingMidi)
{
    const auto transpose = findInstalledLv2 (hostEngine(), transposeUri);
    if (! transpose)
        GTEST_SKIP() << "x42 LV2 plug-ins are not installed (scripts/deps.sh)";
    auto* fx = project().loadEffectAsNode (transpose->name, "LV2");
    ASSERT_NE (fx, nullptr);
    main->getCanvas()->addNode (fx);
    // Shown before the instance has said it makes MIDI: no toggle yet.
    auto& p = show (fx);
    int layouts = 0;
    auto resize = p.onResizeRequested;
    p.onResizeRequested = [&] { ++layouts; if (resize) resize(); };
    const bool shownAtOnce = p.isToggleShown();
    ASSERT_TRUE (pumpUntil ([&] { return p.isToggleShown(); }));
    EXPECT_EQ (p.getPreferredHeight(), 192);
    EXPECT_EQ (layouts, shownAtOnce ? 0 : 1);
    EXPECT_TRUE (p.midiEffectToggle.isShowing());
}

// An effect that makes MIDI turned into a MIDI effect and back: its cables go, its track is
// the holding track and then its own again, each change is one undo step, and its box is made
// again once, after the click has returned.
TEST_F (HostedEditor, ARoleChangeRewiresTheNodeAndRebuildsItsBoxLater)
{
    const auto transpose = findInstalledLv2 (hostEngine(), transposeUri);
    const auto jx10 = findInstalledLv2 (hostEngine(), jx10Uri);
    if (! transpose || ! jx10)
        GTEST_SKIP() << "mda or x42 LV2 plug-ins are not installed (scripts/deps.sh)";
    auto* synth = load (*jx10, false);
    auto* fx = load (*transpose, true);
    ASSERT_TRUE (synth != nullptr && fx != nullptr);
    ASSERT_TRUE (fx->producesMidi());
    cable (*synth, 0, *fx, 0);
    ASSERT_FALSE (fx->getInputs().empty());

    auto& p = show (fx);
    ASSERT_TRUE (p.isToggleShown());
    int roleRequests = 0;
    auto rebuild = p.onPluginRoleChanged;
    ASSERT_NE (rebuild, nullptr);
    p.onPluginRoleChanged = [&] (PluginNode* n) { ++roleRequests; EXPECT_EQ (n, fx); rebuild (n); };
    juce::Component::SafePointer<NodeComponent> oldBox (main->getCanvas()->findComponentForNode (fx));
    ASSERT_NE (oldBox, nullptr);
    const int before = snapshots();

    clickComponent (p.midiEffectToggle);
    EXPECT_TRUE (fx->midiEffect);
    EXPECT_FALSE (fx->effect);
    EXPECT_TRUE (fx->getInputs().empty());
    EXPECT_TRUE (fx->getOutputs().empty());
    EXPECT_TRUE (synth->getOutputs().empty());
    ASSERT_NE (fx->holdingTrack, nullptr);
    EXPECT_EQ (fx->holdingTrack->getName(), fx->name + " [MIDI FX]");
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_EQ (roleRequests, 1);
    // The cables went, so the window's refresh after the edit has shown the graph again with a
    // new box already; the request made after the click does not make another.
    EXPECT_EQ (oldBox, nullptr);
    juce::Component::SafePointer<NodeComponent> newBox (main->getCanvas()->findComponentForNode (fx));
    ASSERT_NE (newBox, nullptr);
    ASSERT_TRUE (afterQueuedMessages());
    EXPECT_NE (newBox, nullptr);
    EXPECT_EQ (main->getCanvas()->findComponentForNode (fx), newBox.getComponent());

    // Back: the holding track is the node's own track again, heard as an effect is (muted until
    // cabled), at 0 dB.
    auto* track = fx->holdingTrack.get();
    oldBox = newBox.getComponent();
    clickComponent (p.midiEffectToggle);
    EXPECT_FALSE (fx->midiEffect);
    EXPECT_TRUE (fx->effect);
    EXPECT_EQ (fx->holdingTrack, nullptr);
    EXPECT_EQ (fx->midiEffectHosting, PluginNode::MidiEffectHosting::NotConnected);
    EXPECT_EQ (track->getName(), fx->getIdText());
    EXPECT_TRUE (track->isMuted (false));
    ASSERT_NE (track->getPluginList().getVolumePlugin(), nullptr);
    EXPECT_FLOAT_EQ (track->getPluginList().getVolumePlugin()->getVolumeDb(), 0.0f);
    EXPECT_EQ (snapshots(), before + 2);
    EXPECT_EQ (roleRequests, 2);
    // No cable changed: the box is made again once, after the click has returned.
    EXPECT_NE (oldBox, nullptr);
    ASSERT_TRUE (afterQueuedMessages());
    EXPECT_EQ (oldBox, nullptr);
    newBox = main->getCanvas()->findComponentForNode (fx);
    ASSERT_NE (newBox, nullptr);
    ASSERT_TRUE (afterQueuedMessages());
    EXPECT_EQ (main->getCanvas()->findComponentForNode (fx), newBox.getComponent());
}

TEST_F (HostedEditor, ANodeDeletedBeforeTheBoxIsMadeAgainIsLeftAlone)
{
    const auto transpose = findInstalledLv2 (hostEngine(), transposeUri);
    if (! transpose)
        GTEST_SKIP() << "x42 LV2 plug-ins are not installed (scripts/deps.sh)";
    auto* fx = load (*transpose, true);
    ASSERT_NE (fx, nullptr);
    auto& p = show (fx);
    clickComponent (p.midiEffectToggle);
    ASSERT_TRUE (fx->midiEffect);
    main->setEditorPanel (nullptr);
    panel.reset();
    const auto fxId = fx->getId();
    main->deleteNodeRequested (fx);
    pumpUiMessages (50);
    EXPECT_EQ (project().findNode (fxId), nullptr);
    EXPECT_EQ (main->getCanvas()->findComponentForNode (fx), nullptr);
}

TEST_F (HostedEditor, ModulatedGainMovesTheSliderWithoutWritingTheNode)
{
    const auto jx10 = findInstalledLv2 (hostEngine(), jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "mda JX10 is not installed (Debian package mda-lv2)";
    auto* synth = load (*jx10, false);
    ASSERT_NE (synth, nullptr);
    synth->setGainDb (-6.0f);
    auto& p = show (synth);
    const int before = snapshots();
    EXPECT_DOUBLE_EQ (p.gainSlider.getValue(), -6.0);

    synth->setParameterModulation ("gain", 4.0f);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (p.gainSlider.getValue() - -2.0) < 1.0e-4; }));
    EXPECT_FLOAT_EQ (synth->getGainDb(), -6.0f);
    synth->setParameterModulation ("gain", 40.0f);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (p.gainSlider.getValue() - PluginNode::maxGainDb) < 1.0e-4; }));
    EXPECT_FLOAT_EQ (synth->getGainDb(), -6.0f);
    EXPECT_EQ (snapshots(), before);
    EXPECT_FALSE (main->hasPendingChange());
}

TEST_F (HostedEditor, OpeningReportsNothingAndTheScreenshotShowsTheToggle)
{
    const auto jx10 = findInstalledLv2 (hostEngine(), jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "mda JX10 is not installed (Debian package mda-lv2)";
    auto* synth = load (*jx10, false);
    ASSERT_NE (synth, nullptr);
    const int before = snapshots();
    auto& p = show (synth);
    EXPECT_EQ (snapshots(), before);
    EXPECT_FALSE (main->hasPendingChange());

    // The panel on its own at its preferred size, for the picture.
    main->setEditorPanel (nullptr);
    p.setBounds (0, 0, 600, p.getPreferredHeight());
    const auto image = juce::ImageFileFormat::loadFrom (saveScreenshot (p, "plugin-editor"));
    EXPECT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getHeight(), 192);
}

// "Open Plugin" asks for the window explicitly, so it opens again after the user closed it.
TEST (HostedEditorWindow, OpenPluginOpensTheWindowAgainAfterTheUserClosedIt)
{
    PluginWindowHost host;
    auto* synth = host.insertClapSynth();
    ASSERT_NE (synth, nullptr);
    PluginNode node;
    node.setPlugin (synth);
    PluginEditorPanel panel (&node);
    panel.setBounds (0, 0, 600, panel.getPreferredHeight());
    int reports = 0;
    panel.onNodeChanged = [&] (bool) { ++reports; };

    panel.openButton.triggerClick();
    ASSERT_TRUE (engine::test::waitFor ([&] { return PluginWindowHost::windowOf (*synth) != nullptr; }));
    auto* window = PluginWindowHost::windowOf (*synth);
    ASSERT_TRUE (window->isVisible());
    window->closeButtonPressed();
    ASSERT_TRUE (synth->windowState->wasExplicitlyClosed());

    panel.openButton.triggerClick();
    ASSERT_TRUE (engine::test::waitFor ([&] { return PluginWindowHost::windowOf (*synth) != nullptr && PluginWindowHost::windowOf (*synth)->isVisible(); }));
    EXPECT_FALSE (synth->windowState->wasExplicitlyClosed());
    EXPECT_EQ (reports, 0);
    node.setPlugin (nullptr);
}

} // namespace orvel::test::pluginEditorPanelTest
