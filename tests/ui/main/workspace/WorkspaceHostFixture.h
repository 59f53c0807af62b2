/*
 * Base fixture for the tests of hosts that replace the canvas with another view. It builds a
 * visible canvas area, status label and modulation panel, so that a test can see them covered and
 * shown again, and collects hook calls in order in one list. A derived fixture adds its host as a
 * member and hands it these parts, with note() for hooks that need no behaviour.
 */
#pragma once

// What a workspace host in place of the canvas reaches of the window, made of plain components,
// with every hook the host calls written into a log.

#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "core/project/OrvelProject.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/workspace/CanvasModeRows.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test
{

struct WorkspaceHostFixture : ::testing::Test
{
    static constexpr int titleRowHeight = 32;

    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    CompositionNode* mixerNode = nullptr;
    juce::Component window, canvasArea, statusLabel, modulationPanel;
    juce::TextButton canvasButton, songButton, performanceButton;
    KeyboardShortcutManager shortcuts;
    juce::StringArray calls;
    ModulationDock modulationDock { { window, [] {} } };
    PanelDock panelDock { { window, project, mixerNode, [] {} } };
    // These five stay empty here, so the canvas rows have to work without the panels they would
    // hold.
    std::unique_ptr<TransportPanel> transport;
    std::unique_ptr<MainToolbar> toolbar;
    std::unique_ptr<ScenePanel> scenes;
    std::unique_ptr<QwertyKeyboardStrip> qwertyStrip;
    std::unique_ptr<PresetBrowserDock> presets;
    // Comes after the parts it is given, since members are initialised in the order of their
    // declaration.
    CanvasModeRows canvasRows { { canvasArea, transport, toolbar, scenes, statusLabel, modulationDock, panelDock, qwertyStrip, presets } };

    WorkspaceHostFixture()
    {
        window.setSize (1200, 800);
        for (auto* c : { &canvasArea, &statusLabel })
            window.addAndMakeVisible (*c);
        modulationDock.setPanel (&modulationPanel);
        // The panel starts out shown; otherwise its being hidden by an opened view would prove
        // nothing.
        modulationDock.setShown (true);
        modulationDock.showAsToggled();
    }

    // A derived fixture's host is already destroyed at this point, while the dock and the panel
    // both still exist.
    ~WorkspaceHostFixture() override { modulationDock.setPanel (nullptr); }

    /** A hook that notes its name in the log. */
    std::function<void()> note (const juce::String& name)
    {
        // The name is copied into the hook, which outlives the string passed in.
        return [this, name] { calls.add (name); };
    }

    // In the 1200 by 800 window this is the area from y = 32 with a height of 768.
    juce::Rectangle<int> belowTitleRow() const { return window.getLocalBounds().withTrimmedTop (titleRowHeight); }
};

} // namespace orvel::test
