// What a new user does first in the window, driven through its own controls: typing a tempo,
// adding nodes, switching the theme with an editor open.

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "TestSupport.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/transport/LabelTyping.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainWindowFirstUseTest
{

/** The main component in a window of its own, on the program's look-and-feel. */
struct FirstUse : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    int unsavedQuestions = 0;

    void SetUp() override
    {
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        main->askAboutUnsavedChanges = [this] (std::function<void (MainComponent::UnsavedChoice)> answer)
        {
            ++unsavedQuestions;
            answer (MainComponent::UnsavedChoice::discard);
        };
        window = showMainInWindow (*main);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (main != nullptr)
            main->applyTheme (0);
        window.reset();
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TransportPanel& transport() const { return *main->getTransportPanel(); }
    int snapshots() const { return main->getUndoHistory().getNumSnapshots(); }
    bool titleSaysModified() const { return main->makeWindowTitle().endsWith (" *"); }

    void pressCommandKey (juce::juce_wchar key)
    {
        const juce::KeyPress press (key, juce::ModifierKeys::commandModifier, 0);
        if (! pressKey (*main, press))
            main->keyPressed (press);
        pumpUiMessages (20);
    }

    /** Waits (pumping messages) until the transport shows the text, at most a few seconds. */
    bool tempoShows (const juce::String& text)
    {
        for (int waited = 0; waited < 3000 && transport().tempoLabel.getText() != text; waited += 10)
            pumpUiMessages (10);
        return transport().tempoLabel.getText() == text;
    }
};

//==============================================================================
TEST_F (FirstUse, ATypedTempoIsOneUndoStepThatNewAsksAboutAndResets)
{
    const int start = snapshots();
    ASSERT_FALSE (titleSaysModified());

    // Text that is no number changes nothing and says why.
    typeIntoLabel (transport().tempoLabel, "abc");
    EXPECT_DOUBLE_EQ (main->getProject().getTempo(), OrvelProject::defaultTempo);
    EXPECT_EQ (transport().tempoLabel.getText(), "120");
    EXPECT_EQ (main->getStatusText(), "Tempo unchanged: \"abc\" is not a number of BPM");
    EXPECT_EQ (snapshots(), start);
    EXPECT_FALSE (titleSaysModified());
    pumpUiMessages (50);
    const auto shot = saveScreenshot (*main, "tempo-refused");
    EXPECT_TRUE (shot.existsAsFile());

    // A number outside the bar's range is limited, shown limited and said so.
    typeIntoLabel (transport().tempoLabel, "450");
    EXPECT_DOUBLE_EQ (main->getProject().getTempo(), TransportPanel::maxGestureTempo);
    EXPECT_EQ (transport().tempoLabel.getText(), "300");
    EXPECT_EQ (main->getStatusText(), "Tempo limited to 300 BPM (the bar takes 20 to 300)");
    EXPECT_EQ (snapshots(), start + 1);
    EXPECT_TRUE (titleSaysModified());

    // One undo step brings the tempo back and the project to its saved state.
    pressCommandKey ('z');
    EXPECT_DOUBLE_EQ (main->getProject().getTempo(), OrvelProject::defaultTempo);
    EXPECT_FALSE (titleSaysModified());
    EXPECT_TRUE (tempoShows ("120"));

    // New asks about the changed tempo and starts again at the default one.
    typeIntoLabel (transport().tempoLabel, "90");
    EXPECT_DOUBLE_EQ (main->getProject().getTempo(), 90.0);
    EXPECT_TRUE (titleSaysModified());
    pressCommandKey ('n');
    EXPECT_EQ (unsavedQuestions, 1);
    EXPECT_DOUBLE_EQ (main->getProject().getTempo(), OrvelProject::defaultTempo);
    EXPECT_FALSE (titleSaysModified());
    EXPECT_TRUE (tempoShows ("120"));
}

//==============================================================================
TEST_F (FirstUse, AnAddedNodeIsInViewAndNeverExactlyOnAnotherBox)
{
    auto* canvas = main->getCanvas();
    ASSERT_NE (canvas, nullptr);
    const auto addedNode = [this] { return main->getProject().getNodes().back().get(); };
    const auto inView = [canvas] (CompositionNode* node)
    {
        auto* box = canvas->findComponentForNode (node);
        return box != nullptr && canvas->getLocalBounds().contains (box->getBoundsInParent());
    };
    const auto sharesAPosition = [this] (CompositionNode* node)
    {
        for (const auto& other : main->getProject().getNodes())
            if (other.get() != node && other->posX == node->posX && other->posY == node->posY)
                return true;
        return false;
    };

    struct Case
    {
        const char* what;
        std::function<void()> add;
        juce::Point<float> viewCentre;   // where the view looks before the add
    };
    const Case cases[] = {
        { "modules menu, view far away", [this] { main->addFromModulesMenu (1); }, { 6000.0f, 6000.0f } },
        { "transformer from the modules menu, view far away", [this] { main->addFromModulesMenu (31); }, { -4000.0f, 3000.0f } },
        { "modules menu, view on the nodes", [this] { main->addRhythm(); }, { 300.0f, 300.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        canvas->clearSelection();
        canvas->setViewCentre (c.viewCentre);
        const auto count = main->getProject().getNodes().size();
        c.add();
        ASSERT_EQ (main->getProject().getNodes().size(), count + 1);
        EXPECT_TRUE (inView (addedNode()));
        EXPECT_FALSE (sharesAPosition (addedNode()));
    }

    // The cascade counts nodes: after a delete the next one would fall exactly on a box.
    canvas->clearSelection();
    main->addGenerator();
    auto* first = addedNode();
    canvas->clearSelection();
    main->addGenerator();
    main->deleteNodeRequested (first);
    canvas->clearSelection();
    main->addGenerator();
    EXPECT_FALSE (sharesAPosition (addedNode()));
    EXPECT_TRUE (inView (addedNode()));
}

//==============================================================================
/** The colours set on a component and on everything inside it, in tree order: a panel after a
    theme switch must carry the same colours as one made under the new theme. */
void collectColours (const juce::Component& component, juce::StringArray& out, const juce::String& path = {})
{
    const auto& properties = component.getProperties();
    for (int i = 0; i < properties.size(); ++i)
        if (const auto name = properties.getName (i).toString(); name.startsWith ("jcclr_"))
            out.add (path + "/" + name + "=" + properties.getValueAt (i).toString());
    int index = 0;
    for (auto* child : component.getChildren())
        collectColours (*child, out, path + "/" + juce::String (index++) + ":" + child->getComponentID() + child->getTitle());
}

TEST_F (FirstUse, AThemeSwitchRecoloursEveryOpenEditorLikeOneMadeInTheNewTheme)
{
    struct Case
    {
        const char* kind;
        std::function<CompositionNode*()> add;
        const char* screenshot;   // empty: none
    };
    const Case cases[] = {
        { "Pattern", [this] { return main->getProject().addNode (std::make_unique<Pattern>()); }, "theme-switch-pattern-editor" },
        { "Rhythm", [this] { return main->getProject().addNode (std::make_unique<Rhythm>()); }, "" },
        { "Generator", [this] { return main->getProject().addNode (std::make_unique<Generator>()); }, "" },
        { "Euclidean", [this] { return main->getProject().addNode (std::make_unique<EuclideanRhythm>()); }, "" },
    };
    auto& menu = main->getMenuModel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        menu.menuItemSelected (OrvelMenuModel::themeLightId, 0);
        auto* node = c.add();
        main->refreshCanvas (true);
        main->showEditorForNode (node);
        ASSERT_NE (main->getEditorPanel(), nullptr);
        pumpUiMessages (50);

        menu.menuItemSelected (OrvelMenuModel::themeDarkId, 0);
        pumpUiMessages (50);
        juce::StringArray switched;
        collectColours (*main->getEditorPanel(), switched);

        // The same editor made afresh in the dark theme.
        main->setEditorPanel (nullptr);
        main->showEditorForNode (node);
        ASSERT_NE (main->getEditorPanel(), nullptr);
        pumpUiMessages (50);
        juce::StringArray fresh;
        collectColours (*main->getEditorPanel(), fresh);
        EXPECT_GT (fresh.size(), 0);
        EXPECT_EQ (switched.joinIntoString ("\n"), fresh.joinIntoString ("\n"));

        if (juce::String (c.screenshot).isNotEmpty())
        {
            // The switch itself once more, for the picture: Light, then Dark with the editor open.
            menu.menuItemSelected (OrvelMenuModel::themeLightId, 0);
            pumpUiMessages (30);
            menu.menuItemSelected (OrvelMenuModel::themeDarkId, 0);
            pumpUiMessages (50);
            EXPECT_TRUE (saveScreenshot (*main, c.screenshot).existsAsFile());
        }
    }
}

//==============================================================================
/** The window at rest asks for no frames: the shared frame clock's timer runs only while the
    project plays, and a start from outside the window wakes the transport bar. */
struct IdleWindow : public MainWindowFixture
{
};

TEST_F (IdleWindow, TheFrameClockRunsOnlyWhileTheProjectPlays)
{
    auto& clock = UiFrameClock::Pump::instance();
    auto* transport = main->getTransportPanel();
    ASSERT_NE (transport, nullptr);
    ASSERT_FALSE (main->getProject().isPlaying());
    EXPECT_EQ (clock.getNumEntries(), 0) << "nothing in the empty, stopped window asks for frames";
    EXPECT_FALSE (clock.isTimerRunning());

    // Space plays: the bar shows it at once and follows the clock.
    ASSERT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_TRUE (main->getProject().isPlaying());
    EXPECT_TRUE (transport->playButton.getToggleState());
    EXPECT_TRUE (clock.isTimerRunning());
    EXPECT_TRUE (pumpUntil ([transport] { return transport->timeLabel.getText() != "0:00.000"; })) << "the position moves";

    // Space stops: the bar shows it at once and the clock's timer ends.
    ASSERT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_FALSE (main->getProject().isPlaying());
    EXPECT_FALSE (transport->playButton.getToggleState());
    EXPECT_FALSE (clock.isTimerRunning());

    // A start from elsewhere (a remote, the Song) is seen by the window's slow status timer.
    main->getProject().play();
    EXPECT_TRUE (pumpUntil ([transport] { return transport->playButton.getToggleState(); }));
    EXPECT_TRUE (clock.isTimerRunning());
    main->getProject().stop();
    EXPECT_TRUE (pumpUntil ([&clock] { return ! clock.isTimerRunning(); }));
    EXPECT_FALSE (transport->playButton.getToggleState());
}

} // namespace orvel::test::mainWindowFirstUseTest
