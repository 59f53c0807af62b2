#pragma once

// A mastering editor as the mixer's mastering panel hosts it: a real controller connected to the
// project's real mastering chain plug-in with the panel's set of callbacks, the editor on the
// desktop under the application's look-and-feel, the controller's and the editor's update called
// in turn, and the editor's automation gestures recorded. The host can delete the editor inside a
// gesture or inside onClose; calls that arrive after that are counted.

#include "core/project/ConnectionTestSupport.h"
#include "mastering/controller/FakeMasteringHost.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include "mastering/MasteringChainPlugin.h"
#include "mastering/codec/LameMasteringCodec.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "mastering/VisualAnalysisTap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel::mastering::test
{

/** The callbacks the mastering panel builds for a chain plug-in. */
inline MasteringEditor::EngineCallbacks panelCallbacks (MasteringChainPlugin& chain, const juce::File& workFolder,
                                                        std::function<void (bool)> changed)
{
    MasteringEditor::EngineCallbacks c;
    c.getState = [&chain] { return chain.getState(); };
    c.setState = [&chain] (const MasteringState& s) { chain.setState (s); };
    c.getMeters = [&chain] { return chain.getMeterSnapshot(); };
    c.getVisuals = [&chain] { return chain.getVisualTap().makeSnapshot(); };
    c.setVisualsActive = [&chain] (bool active) { chain.getVisualTap().setEnabled (active); };
    c.getProcessSpec = [&chain] { return chain.getProcessSpec(); };
    c.getSession = [&chain] { return chain.getSessionState(); };
    c.setSession = [&chain] (const juce::ValueTree& tree) { chain.setSessionState (tree); };
    c.captureService = chain.getCaptureService();
    c.codec = createLameMasteringCodec();
    c.setPreview = [&chain] (std::shared_ptr<const MasteringPreview> p) { chain.getPreviewPlayer().setPreview (std::move (p)); };
    c.setPreviewMode = [&chain] (PreviewMode mode, bool matched) { chain.getPreviewPlayer().setMode (mode, matched); };
    c.notifyChanged = std::move (changed);
    c.workFolder = workFolder;
    return c;
}

struct Gesture
{
    juce::String id;
    MasteringEditor::AutomationGesturePhase phase;
    float value;
};

using Phase = MasteringEditor::AutomationGesturePhase;

/** The project's main road with its mastering chain, a controller and an editor on the desktop. */
struct MasteringEditorRig : orvel::test::ConnectionTest
{
    /** Makes the chain (switched on), connects the controller and shows an editor of that size. */
    void makeEditor (int width, int height)
    {
        orvel::test::tolerateXErrors();
        project->ensureMasterTrack();
        chain = project->getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        auto settings = chain->getState();
        settings.globalBypassed = false;
        chain->setState (settings);

        controller = std::make_unique<MasteringController>();
        connect();
        editor = std::make_unique<MasteringEditor> (*controller);
        hook();

        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (40, 40, width, height);
        window.setOpaque (true);
        window.setWantsKeyboardFocus (true);
        editor->setBounds (0, 0, width, height);
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        orvel::test::pumpUiMessages (30);
        tick();
    }

    void connect() { controller->connect (panelCallbacks (*chain, host.workFolder, [this] (bool c) { changes.push_back (c); })); }

    /** Records the editor's gestures and deletes it when deleteWhen says so. */
    void hook()
    {
        editor->onAutomationGesture = [this] (const juce::String& id, Phase phase, float value)
        {
            if (editor == nullptr)
                ++lateCalls;
            gestures.push_back ({ id, phase, value });
            if (deleteWhen && deleteWhen (gestures.back()))
                editor.reset();
        };
        editor->onClose = [this]
        {
            ++closes;
            if (deleteOnClose)
                editor.reset();
        };
    }

    ~MasteringEditorRig() override
    {
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        controller.reset();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    /** One frame of the panel: the controller's update, then the editor's. */
    void tick()
    {
        controller->update();
        if (editor != nullptr)
            editor->update();
    }

    MasteringEditor::Impl& impl() { return editor->implementation(); }

    /** Opens the full editor on a module of the Chain tab. */
    void openOn (int module)
    {
        editor->setShowing (true);
        tick();
        if (module != impl().selectedModule)
        {
            for (auto& tile : impl().moduleTiles)
            {
                if (tile.module == module)
                {
                    ASSERT_TRUE (orvel::test::clickComponent (tile));
                }
            }
            tick();
        }
        ASSERT_EQ (impl().selectedModule, module);
    }

    /** A take in the session and three proposals made from it; the first is selected. */
    void makeProposals()
    {
        const auto take = host.writeTake ("Quiet", 4.0, 48000.0, -30.0);
        host.storeSession ({ take }, {}, 0);
        chain->setSessionState (host.session);
        connect();
        tick();
        controller->generateCandidates();
        tick();
        EXPECT_TRUE (controller->view().jobRunning);
        EXPECT_TRUE (impl().cancelButton.isVisible()) << "Cancel is shown with the job";
        EXPECT_LT (impl().statusLabel.getRight(), impl().cancelButton.getX() + 4) << "the status line makes room";
        ASSERT_TRUE (pumpUntil (*controller, [this] { return ! controller->view().jobRunning; }));
        tick();
        EXPECT_FALSE (impl().cancelButton.isVisible());
        ASSERT_EQ (controller->view().candidates.size(), 3u);
        ASSERT_EQ (controller->view().selectedCandidate, 0);
    }

    /** A point of a child of the editor in the window's coordinates (stays valid after deletion). */
    juce::Point<float> inWindow (juce::Component& c, juce::Point<float> p) { return window.getLocalPoint (&c, p); }

    /** A drag through the window: press at the first point, held moves through the others, release at the last. */
    void drag (const std::vector<juce::Point<float>>& points, bool release = true)
    {
        orvel::test::startNewClickSequence();
        orvel::test::sendMouseEvent (window, points.front(), {});
        for (const auto& p : points)
            orvel::test::sendMouseEvent (window, p, juce::ModifierKeys::leftButtonModifier);
        if (release)
            orvel::test::sendMouseEvent (window, points.back(), {});
    }

    std::vector<Gesture> gesturesFor (const juce::String& id) const
    {
        std::vector<Gesture> out;
        for (const auto& g : gestures)
            if (g.id == id)
                out.push_back (g);
        return out;
    }

    FakeMasteringHost host; // a private home and work folder
    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    MasteringChainPlugin* chain = nullptr;
    std::unique_ptr<MasteringController> controller;
    std::unique_ptr<MasteringEditor> editor;
    std::vector<Gesture> gestures;
    std::vector<bool> changes;
    std::function<bool (const Gesture&)> deleteWhen;
    bool deleteOnClose = false;
    int lateCalls = 0;
    int closes = 0;
};

} // namespace orvel::mastering::test
