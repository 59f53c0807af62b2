// "Randomize Project" in the main window: it asks about unsaved changes first, then replaces the
// project by an untitled, saved random one whose every box is on the canvas and whose
// instruments all reach the Mixer; a cancelled prompt leaves the project alone.

#include "TestSupport.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentRandomizeTest
{
namespace
{

// Members are built from top to bottom, so the home and runtime folder are set up before SetUp
// makes the window. The two replaced prompts keep a test from waiting on a dialog: one answers at
// once, the other does nothing.
struct RandomizeFromTheWindow : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // The initialiser reads the path of runtime, so this has to be declared after it.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    // The look the application installs, with its embedded text and icon fonts.
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
    // Counts the unsaved-changes prompts. The reply next to it is read when the prompt runs, so a
    // test may change answer any time before it calls randomizeProject.
    int asked = 0;
    MainComponent::UnsavedChoice answer = MainComponent::UnsavedChoice::discard;

    void SetUp() override
    {
        // JUCE keeps just a pointer to the default look. It is set before the window is made, so
        // the window's components are built with the application's fonts and colours.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        // The callback is dropped without being called, so no answer about recovery reaches the
        // window.
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        // The reply is given inside the call, so a test can check the result as soon as
        // randomizeProject returns.
        main->askAboutUnsavedChanges = [this] (std::function<void (MainComponent::UnsavedChoice)> reply)
        {
            ++asked;
            reply (answer);
        };
        main->setSize (1600, 1000);

        // A node with a known name, followed by the modified mark, gives the window unsaved
        // changes to ask about. The tests look for that name to tell whether the old project is
        // still there.
        auto pattern = std::make_unique<Pattern>();
        pattern->name = "Before";
        main->getProject().addNode (std::move (pattern));
        main->markProjectModified();
    }

    void TearDown() override
    {
        // The window goes first, while its look still exists. The default is cleared next, because
        // lookAndFeel is a member that dies after this and JUCE would be left with a dangling
        // pointer.
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Whether some label in the component's tree shows exactly this text. */
    static bool showsLabel (juce::Component& component, const juce::String& text)
    {
        // The visibility test covers the label's own flag, not that of its parents, so a label
        // inside a hidden panel still counts. The search then goes down through the children,
        // depth first.
        if (auto* label = dynamic_cast<juce::Label*> (&component); label != nullptr && label->isVisible()
                                                                     && label->getText() == text)
            return true;
        for (auto* child : component.getChildren())
            if (showsLabel (*child, text))
                return true;
        return false;
    }

    bool hasNodeNamed (const juce::String& name) const
    {
        for (const auto& node : main->getProject().getNodes())
            if (node->name == name)
                return true;
        return false;
    }
};

TEST_F (RandomizeFromTheWindow, AnsweredPromptGivesAnUntitledSavedProjectOnTheCanvas)
{
    ASSERT_NE (main->getMenuModel().later.randomizeProject, nullptr) << "the menu item is live";

    // A fixed seed gives the same sequence of draws on each run, so a failure can be repeated.
    juce::Random random (11);
    main->randomizeProject (random);

    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (hasNodeNamed ("Before"));
    EXPECT_EQ (main->getStatusText(), "Randomized project loaded");
    EXPECT_EQ (main->getCurrentProjectFile(), juce::File());

    // A single snapshot that is also the saved one means the history starts afresh with the random
    // project: undo has no step back to "Before", and nothing counts as unsaved.
    const auto& history = main->getUndoHistory();
    EXPECT_EQ (history.getNumSnapshots(), 1);
    EXPECT_EQ (history.getCurrentIndex(), history.getSavedIndex());
    EXPECT_FALSE (main->makeWindowTitle().contains (" *")) << main->makeWindowTitle();

    auto& project = main->getProject();
    int instruments = 0;
    for (const auto& node : project.getNodes())
    {
        EXPECT_NE (main->getCanvas()->findComponentForNode (node.get()), nullptr) << node->name;
        // Effects are passed over here, as just the instruments have to reach the Mixer. The count
        // is checked after the loop so that a project without instruments cannot pass.
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && ! plugin->effect)
        {
            ++instruments;
            EXPECT_TRUE (project.reachesMixer (plugin, 0)) << plugin->name;
        }
    }
    EXPECT_GE (instruments, 1);
    ASSERT_NE (main->getMixerNode(), nullptr);

    // The transport bar catches up with the drawn tempo on the window's slow refresh.
    const auto tempo = juce::String (juce::roundToInt (project.getTempo()));
    // The display holds whole numbers, so a tempo of 121.6 is looked for as "122".
    EXPECT_TRUE (engine::test::waitFor ([&] { return showsLabel (*main, tempo); }, 10000))
        << "the tempo display does not show " << tempo;

    // The view shows the whole project: every box it draws lies inside the canvas.
    auto& canvas = *main->getCanvas();
    // A node whose box is missing or hidden is skipped below; a missing one has already failed in
    // the loop above.
    const auto shown = canvas.getLocalBounds().toFloat();
    for (const auto& node : project.getNodes())
        if (auto* box = canvas.findComponentForNode (node.get()); box != nullptr && box->isVisible())
        {
            const auto drawn = box->getLocalBounds().toFloat().transformedBy (
                box->getTransform().translated ((float) box->getX(), (float) box->getY()));
            EXPECT_TRUE (shown.contains (drawn)) << node->name << " is drawn at " << drawn.toString() << " outside "
                                                 << shown.toString();
        }

    pumpUiMessages (100);
    // The picture is read back from disk, so a file that was not written or cannot be decoded
    // gives an invalid image of width 0 instead of 1600.
    const auto file = saveScreenshot (*main, "randomized-project");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);
}

TEST_F (RandomizeFromTheWindow, ACancelledPromptKeepsTheProject)
{
    // Set after SetUp, which is early enough because the replaced prompt reads it when it is
    // called.
    answer = MainComponent::UnsavedChoice::cancel;
    juce::Random random (11);
    main->randomizeProject (random);

    // One prompt shows that the project survived because the question was cancelled, not because
    // the command did nothing.
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (hasNodeNamed ("Before"));
    EXPECT_NE (main->getStatusText(), "Randomized project loaded");
}

} // namespace
} // namespace orvel::test::mainComponentRandomizeTest
