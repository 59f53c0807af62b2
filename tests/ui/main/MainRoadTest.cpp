// The main road in the window, driven by synthesized input on the null device: a Pattern from
// the modules menu, Tidwel from the node palette onto the Mixer, its cable taken away with a
// right-click and drawn again by dragging, the Pattern cabled into Tidwel, and play. Each gesture
// is one undo step; "~Master" is silent before play and heard within two seconds after it.

#include "TestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/pattern/PatternEditorPanel.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::mainRoadTest
{

struct MainRoad : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };

    static bool linked (CompositionNode* from, CompositionNode* to, int targetPort)
    {
        for (const auto& c : from->getOutputs())
            if (c.targetId == to->getId() && c.targetPort == targetPort)
                return true;
        return false;
    }

    static float peakDb (engine::VirtualAudioIODevice& device)
    {
        return juce::Decibels::gainToDecibels (std::max (device.getOutputPeak (0), device.getOutputPeak (1)), -120.0f);
    }
};

TEST_F (MainRoad, APatchBuiltFromTheWindowPlaysThroughTheMixer)
{
    // Menus follow the display's pointer and close when the window loses the focus: neither is
    // shared with the windows of other tests.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };

    auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    auto* device = openNullDevice (main->getEngine());
    ASSERT_NE (device, nullptr);
    main->setSize (1600, 1000);
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (main.get(), true);
    // As the program's own window does: keys that reach the window itself (when the window has
    // the focus rather than one of its children) go to the main component.
    window.addKeyListener (main.get());
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    window.toFront (true);
    for (int wait = 0; wait < 100 && ! juce::Process::isForegroundProcess(); ++wait)
        pumpUiMessages (10);
    pumpUiMessages (100);
    ASSERT_EQ (main->getWidth(), 1600);
    ASSERT_EQ (main->getHeight(), 1000);

    auto& project = main->getProject();
    auto* canvas = main->getCanvas();
    auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
    ASSERT_NE (mixer, nullptr);
    const auto snapshots = [&main] { return main->getUndoHistory().getNumSnapshots(); };

    // 1. Pattern from the modules menu: the fourth item of "Sources", picked with the keyboard.
    int before = snapshots();
    {
        // An open menu highlights the item under the display's pointer: it goes to the screen's
        // far corner first.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
        ASSERT_TRUE (clickComponent (main->getToolbar().getModulesButton()));
        ASSERT_TRUE (engine::test::waitFor ([&] { return findOpenMenuWindow (&window) != nullptr; }, 10000)) << "the modules menu did not open";
        auto* menu = findOpenMenuWindow (&window);
        for (int i = 0; i < 4; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
    const bool added = engine::test::waitFor ([&] { return main->getStatusText() == "Added Pattern"; }, 10000);
    ASSERT_TRUE (added) << "status: " << main->getStatusText();
    auto* pattern = dynamic_cast<Pattern*> (project.getNodes().back().get());
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->name, "Pattern 1");
    EXPECT_EQ (snapshots(), before + 1);

    // 2. With the Pattern clicked, Tidwel from the palette: Ctrl+Shift+A, "tidwel", Enter. It goes
    //    right of the Pattern and lands on Mixer channel 1.
    canvas->fitAll();
    pumpUiMessages (50);
    ASSERT_TRUE (clickComponent (*canvas->findComponentForNode (pattern)));
    pumpUiMessages (50);
    ASSERT_EQ (canvas->getPrimarySelection(), canvas->findComponentForNode (pattern));
    before = snapshots();
    // Keys go to the canvas the user has just clicked (on a loaded machine the click's focus change
    // can still be on its way).
    canvas->grabKeyboardFocus();
    pumpUiMessages (20);
    ASSERT_TRUE (pressKey (*main, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)))
        << "focused: " << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "none")
        << " modal: " << (juce::Component::getCurrentlyModalComponent() != nullptr ? typeid (*juce::Component::getCurrentlyModalComponent()).name() : "none");
    pumpUiMessages (80);
    auto* palette = main->findOpenPalette();
    ASSERT_NE (palette, nullptr);
    EXPECT_EQ (palette->getWidth(), 520);
    EXPECT_EQ (palette->getHeight(), 420);
    ASSERT_TRUE (palette->getSearchEditor().hasKeyboardFocus (true));
    for (auto c : juce::String ("tidwel"))
        pressKey (*main, juce::KeyPress (c, 0, c));
    pumpUiMessages (50);
    ASSERT_EQ (palette->getFilteredIndices().size(), 1u);
    pressKey (*main, juce::KeyPress (juce::KeyPress::returnKey));
    for (int wait = 0; wait < 500 && ! main->getStatusText().startsWith ("Loaded"); ++wait)
        pumpUiMessages (10);
    EXPECT_EQ (main->findOpenPalette(), nullptr);
    auto* tidwel = dynamic_cast<PluginNode*> (project.getNodes().back().get());
    ASSERT_NE (tidwel, nullptr);
    EXPECT_EQ (main->getStatusText(), "Loaded: Tidwel 1");
    EXPECT_TRUE (linked (tidwel, mixer, 0)) << "Mixer channel 1";
    EXPECT_EQ (snapshots(), before + 1);
    applyTidwelPreset (tidwel->getPlugin(), 0);   // a fixed sound: the starting sound is drawn at random
    canvas->fitAll();
    pumpUiMessages (100);

    // 3. A right-click on the cable takes it away.
    ASSERT_EQ (canvas->getCables().size(), 1u);
    before = snapshots();
    {
        // Sent through the canvas at the cable's point: the cable is gone before the button is up.
        auto& cable = *canvas->getCables()[0];
        const auto onCable = canvas->getLocalPoint (&cable, cable.getPointAlongPath (0.5f));
        sendMouseEvent (*canvas, onCable, {});
        sendMouseEvent (*canvas, onCable, juce::ModifierKeys::rightButtonModifier);
        sendMouseEvent (*canvas, onCable, {});
    }
    pumpUiMessages (80);
    EXPECT_TRUE (canvas->getCables().empty());
    EXPECT_TRUE (mixer->getInputs().empty());
    EXPECT_EQ (snapshots(), before + 1);

    // 4. Tidwel dragged onto the Mixer, then the Pattern onto Tidwel.
    auto* tidwelBox = canvas->findComponentForNode (tidwel);
    auto* mixerBox = canvas->findComponentForNode (mixer);
    auto* patternBox = canvas->findComponentForNode (pattern);
    ASSERT_TRUE (tidwelBox != nullptr && mixerBox != nullptr && patternBox != nullptr);
    before = snapshots();
    MainWindowFixture::drag (*tidwelBox, tidwelBox->getOutputPortPosition (0), *mixerBox, mixerBox->getInputPortPosition (0));
    EXPECT_TRUE (linked (tidwel, mixer, 0));
    EXPECT_EQ (snapshots(), before + 1);

    before = snapshots();
    MainWindowFixture::drag (*patternBox, patternBox->getOutputPortPosition (0), *tidwelBox, tidwelBox->getInputPortPosition (0));
    EXPECT_TRUE (linked (pattern, tidwel, 0));
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_EQ (canvas->getCables().size(), 2u);

    // 4b. A double-click on the Pattern docks its editor; a chord is drawn in its grid, each note
    //     by a double-click at the loop's start and a drag to beat 3.5.
    {
        const auto centre = patternBox->getLocalBounds().toFloat().getCentre();
        sendMouseEvent (*patternBox, centre, {});
        sendMouseEvent (*patternBox, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (*patternBox, centre, {});
        sendMouseEvent (*patternBox, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (*patternBox, centre, {});
    }
    pumpUiMessages (100);
    auto* editor = dynamic_cast<PatternEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr) << "status: " << main->getStatusText();
    EXPECT_EQ (editor->getPattern(), pattern);
    EXPECT_EQ (main->getStatusText(), "Editing: Pattern 1");
    ASSERT_TRUE (editor->isShowing());
    auto& grid = editor->grid;
    grid.setPitchView (24, 44);   // scrolled to show the chord's rows
    pumpUiMessages (50);
    // With factory content a new Pattern starts with a factory clip: it is cleared from the grid
    // (select all, delete) so that the chord is drawn into an empty Pattern on every machine.
    if (! pattern->copyNotes (pattern->getActiveState()).empty())
    {
        grid.grabKeyboardFocus();
        pressKey (grid, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        pressKey (grid, juce::KeyPress (juce::KeyPress::deleteKey));
        pumpUiMessages (50);
        ASSERT_TRUE (pattern->copyNotes (pattern->getActiveState()).empty());
    }
    for (int pitch : { 48, 55, 60, 64 })
    {
        SCOPED_TRACE (pitch);
        const juce::Point<float> start ((float) grid.xForBeat (0.05), grid.rowTop (pitch) + grid.getRowHeight() * 0.5f);
        const juce::Point<float> end ((float) grid.xForBeat (3.5), start.y);
        before = snapshots();
        // Presses more than the double-click time after the last one, then two quick ones.
        pumpUiMessages (500);
        sendMouseEvent (grid, start, {});
        sendMouseEvent (grid, start, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (grid, start, {});
        sendMouseEvent (grid, start, juce::ModifierKeys::leftButtonModifier);
        for (float t = 0.25f; t <= 1.0f; t += 0.25f)
            sendMouseEvent (grid, start + (end - start) * t, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (grid, end, {});
        pumpUiMessages (50);
        EXPECT_EQ (snapshots(), before + 1) << "one undo step per drawn note";
    }
    const auto drawn = pattern->copyNotes (pattern->getActiveState());
    ASSERT_EQ (drawn.size(), 4u);
    std::set<int> pitches;
    for (const auto& note : drawn)
    {
        pitches.insert (note.pitch);
        EXPECT_DOUBLE_EQ (note.start, 0.0);
        EXPECT_NEAR (note.duration, 3.5, 0.25);
    }
    EXPECT_EQ (pitches, (std::set<int> { 48, 55, 60, 64 }));
    pumpUiMessages (100);
    saveScreenshot (*main, "main-road-pattern-editor");

    // 5. Silent before play; heard within two seconds after Space.
    device->resetOutputPeaks();
    pumpUiMessages (300);
    EXPECT_LT (peakDb (*device), -60.0f) << "silent before play";

    device->resetOutputPeaks();
    canvas->grabKeyboardFocus();
    pumpUiMessages (20);
    ASSERT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::spaceKey)))
        << "focused: " << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "none")
        << " modal: " << (juce::Component::getCurrentlyModalComponent() != nullptr ? typeid (*juce::Component::getCurrentlyModalComponent()).name() : "none");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    float heard = -120.0f;
    while (juce::Time::getMillisecondCounterHiRes() - start < 2000.0 && heard <= -60.0f)
    {
        pumpUiMessages (20);
        heard = peakDb (*device);
    }
    EXPECT_GT (heard, -60.0f) << "\"~Master\" is heard within 2 s";
    EXPECT_TRUE (project.isPlaying());

    canvas->selectOnly (tidwelBox);
    pumpUiMessages (100);
    const auto shot = saveScreenshot (*main, "canvas-main-road");
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);

    // 6. Space stops; Ctrl+S saves, the save dialog answered with a file in the documents folder.
    ASSERT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::spaceKey)));
    pumpUiMessages (50);
    EXPECT_FALSE (project.isPlaying());
    const auto documents = home.home.get().getChildFile ("Documents/Orvel");
    ASSERT_TRUE (documents.createDirectory());
    int picks = 0;
    dialogs::setPicker ([&] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
                        {
                            ++picks;
                            EXPECT_TRUE (request.saving);
                            reply ({ juce::URL (documents.getChildFile ("Main Road")) });
                        });
    const juce::ScopeGuard forgetPicker { [] { dialogs::setPicker ({}); } };
    ASSERT_TRUE (pressKey (*main, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    pumpUiMessages (50);
    const auto saved = documents.getChildFile ("Main Road.ovi");
    EXPECT_EQ (picks, 1);
    EXPECT_EQ (main->getStatusText(), "Saved: Main Road.ovi");
    EXPECT_EQ (window.getName(), "Orvel v1.3.2 - Main Road");
    ASSERT_TRUE (saved.existsAsFile());

    // The sound of the saved graph, rendered offline.
    main->getEngine().getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    double nowMs = 0.0;
    driveClockFrom (project, nowMs);
    project.setTempo (120.0);
    const auto renderedBefore = renderPlaying (project, nowMs, 3.0, 44100.0, 64);
    EXPECT_GT (renderedBefore.getMagnitude (0, renderedBefore.getNumSamples()), 0.01f);

    // 7. The window closes; a new one opens the first entry of "recent.txt".
    window.removeKeyListener (main.get());
    window.clearContentComponent();
    main.reset();
    main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) { FAIL() << "nothing to recover"; };
    main->setSize (1600, 1000);
    window.setContentNonOwned (main.get(), true);
    window.addKeyListener (main.get());
    pumpUiMessages (100);
    ASSERT_GE (main->getRecentFiles().getNumFiles(), 1);
    EXPECT_EQ (main->getRecentFiles().getFile (0), saved);
    main->openRecentFile (main->getRecentFiles().getFile (0));
    EXPECT_EQ (main->getStatusText(), "Loaded: Main Road.ovi");
    EXPECT_EQ (window.getName(), "Orvel v1.3.2 - Main Road");
    auto& reopened = main->getProject();
    EXPECT_EQ (reopened.getNodes().size(), 3u);
    pumpUiMessages (100);
    const auto reopenedShot = saveScreenshot (*main, "main-road");
    const auto reopenedImage = juce::ImageFileFormat::loadFrom (reopenedShot);
    EXPECT_EQ (reopenedImage.getWidth(), 1600);
    EXPECT_EQ (reopenedImage.getHeight(), 1000);

    double reopenedNowMs = 0.0;
    driveClockFrom (reopened, reopenedNowMs);
    reopened.setTempo (120.0);
    const auto after = renderPlaying (reopened, reopenedNowMs, 3.0, 44100.0, 64);
    ASSERT_EQ (after.getNumSamples(), renderedBefore.getNumSamples());
    // Sample for sample, although the saved graph had played live before its render.
    EXPECT_EQ (largestSampleDifference (renderedBefore, after), 0.0f);

    window.clearContentComponent();
}

} // namespace orvel::test::mainRoadTest
