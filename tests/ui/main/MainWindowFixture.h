#pragma once

// The main component in a real window under Xvfb, driven as a user drives it: files dropped
// through the window's peer, menus opened by their buttons and chosen from on the screen.

#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/OwnDisplay.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainMenuTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test
{

/** Shows the main component at 1600 x 1000 in a window of its own at the screen's top left, in front.
    As in the program, the window hands the main component the keys no child used, so a key reaches
    it even while another window on the display holds the focus. The component must outlive the window. */
inline std::unique_ptr<juce::DocumentWindow> showMainInWindow (MainComponent& main)
{
    main.setSize (1600, 1000);
    auto window = std::make_unique<juce::DocumentWindow> ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&main, true);
    window->addKeyListener (&main);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    window->toFront (true);
    pumpUiMessages (100);
    return window;
}

struct MainWindowFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    std::vector<std::pair<juce::String, juce::String>> alerts;

    void SetUp() override
    {
        // Menus follow the display's pointer and close when the window loses the focus: neither
        // is shared with the windows of other tests.
        ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        dialogs::setAlertShower ([this] (const juce::String& title, const juce::String& message) { alerts.emplace_back (title, message); });
        main = std::make_unique<MainComponent> (makeEngineBehaviour());
        window = showMainInWindow (*main);
    }

    /** The behaviour of the window's engine; a test may give its engine other devices. */
    virtual std::unique_ptr<engine::EngineBehaviour> makeEngineBehaviour()
    {
        return std::make_unique<engine::test::TestEngineBehaviour>();
    }

    void TearDown() override
    {
        // An open menu calls back into the menu bar as it closes: it goes before the window.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUiMessages (50);
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        main.reset();
        dialogs::setAlertShower ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Drops files at a point of the canvas through the window's peer. */
    void dropOnCanvas (const juce::StringArray& paths, juce::Point<int> canvasLocal)
    {
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = peer->globalToLocal (main->getCanvas()->localPointToGlobal (canvasLocal).toFloat()).roundToInt();
        const juce::ComponentPeer::DragInfo info { paths, {}, at };
        peer->handleDragMove (info);
        EXPECT_TRUE (peer->handleDragDrop (info));
        pumpUiMessages (50);
    }

    int snapshots() const { return main->getUndoHistory().getNumSnapshots(); }

    /** Runs the message loop until the condition holds; false when it has not after 10 s. */
    static bool pumpUntil (const std::function<bool()>& condition) { return engine::test::waitFor (condition, 10000); }

    /** Clicks a button that opens a menu and chooses in it by the texts on the way to the item. */
    ::testing::AssertionResult chooseFromButtonMenu (juce::Component& button, const juce::StringArray& path)
    {
        // An open menu highlights the item under the display's pointer: it goes out of the way.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
        if (! clickComponent (button))
            return ::testing::AssertionFailure() << "the button could not be clicked";
        if (! chooseInOpenMenu (path, [] (std::function<bool()> c) { return pumpUntil (c); }))
            return ::testing::AssertionFailure() << "no shown menu item on the way " << path.joinIntoString (" > ");
        return ::testing::AssertionSuccess();
    }

    /** Right-clicks a point of a component (a box, or the canvas) and chooses in the menu it opens. */
    ::testing::AssertionResult chooseFromContextMenu (juce::Component& target, juce::Point<float> at, const juce::StringArray& path)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
        sendMouseEvent (target, at, {});
        sendMouseEvent (target, at, juce::ModifierKeys::rightButtonModifier);
        sendMouseEvent (target, at, {});
        if (! chooseInOpenMenu (path, [] (std::function<bool()> c) { return pumpUntil (c); }))
            return ::testing::AssertionFailure() << "no shown menu item on the way " << path.joinIntoString (" > ");
        return ::testing::AssertionSuccess();
    }

    /** Drags with the left button from a point of one component to a point of another. */
    static void drag (juce::Component& from, juce::Point<float> start, juce::Component& to, juce::Point<float> end)
    {
        sendMouseEvent (from, start, {});
        sendMouseEvent (from, start, juce::ModifierKeys::leftButtonModifier);
        for (float t = 0.25f; t <= 1.0f; t += 0.25f)
        {
            const auto at = from.getLocalPoint (&to, end) * t + start * (1.0f - t);
            sendMouseEvent (from, at, juce::ModifierKeys::leftButtonModifier);
        }
        sendMouseEvent (to, end, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (to, end, {});
        pumpUiMessages (50);
    }

    /** Opens the node palette with Ctrl+Shift+A from the canvas, types the text and takes the
        one entry it leaves with Enter. */
    ::testing::AssertionResult addFromPalette (const juce::String& text)
    {
        main->getCanvas()->grabKeyboardFocus();
        if (! pressKey (*main, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0))
            || ! pumpUntil ([this] { return main->findOpenPalette() != nullptr; }))
            return ::testing::AssertionFailure() << "the palette did not open";
        auto* palette = main->findOpenPalette();
        palette->getSearchEditor().setText (text, true);
        if (! pumpUntil ([palette] { return palette->getFilteredIndices().size() == 1u; }))
            return ::testing::AssertionFailure() << "\"" << text << "\" does not leave one entry";
        pressKey (palette->getSearchEditor(), juce::KeyPress (juce::KeyPress::returnKey));
        return ::testing::AssertionSuccess();
    }

    CompositionNode* newest() const { return main->getProject().getNodes().back().get(); }

    static bool linked (const CompositionNode* from, const CompositionNode* to, int targetPort = -1)
    {
        for (const auto& c : from->getOutputs())
            if (c.targetId == to->getId() && (targetPort < 0 || c.targetPort == targetPort))
                return true;
        return false;
    }
};

} // namespace orvel::test
