// What the main window leaves behind when it goes or starts again: the text prompts it opened
// (Project Details, Rename Scene, Save as Preset) close with it, and File > New leaves no scene
// of the previous project in the scene strip.

#include "core/scenes/SceneManager.h"
#include "support/PostedMessages.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/scenes/ScenePanel.h"

namespace orvel::test::windowLeftoversTest
{
namespace
{

struct WindowLeftovers : MainWindowFixture
{
    // Prompts are windows of their own on the desktop, so they are searched for there and not
    // inside the main component. Gives the first alert with that name, or null, which the tests
    // also read as "closed".
    static juce::AlertWindow* alertTitled (const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->getName() == title)
                return alert;
        return nullptr;
    }

    /** Right-clicks a scene slot of the strip and chooses in the menu it opens. */
    ::testing::AssertionResult chooseForSlot (int slot, const juce::String& item)
    {
        return chooseFromContextMenu (main->getScenePanel()->getSlotButton (slot),
                                      main->getScenePanel()->getSlotButton (slot).getLocalBounds().toFloat().getCentre(), { item });
    }
};

TEST_F (WindowLeftovers, TextPromptsCloseWithTheMainWindowAndAnswerNothing)
{
    struct Case
    {
        const char* title;
        std::function<::testing::AssertionResult (MainComponent&)> open;
    };
    // Each opener is handed the main component of its own case, since the component is destroyed
    // and built again between cases.
    const Case cases[] = {
        { "Project Details",
          [] (MainComponent& m)
          {
              m.getMenuModel().menuItemSelected (OrvelMenuModel::projectDetailsId, 0);
              return ::testing::AssertionSuccess();
          } },
        { "Rename Scene",
          [this] (MainComponent& m)
          {
              // The scene is stored through the manager and not through the strip, so the strip is
              // refreshed before its menu is opened on the slot.
              m.getProject().getSceneManager().saveScene (2, m.getProject());
              m.getScenePanel()->refreshSlots();
              return chooseForSlot (2, "Rename...");
          } },
        { "Save as Preset",
          [this] (MainComponent& m)
          {
              // The order matters: the refresh gives the new node a component on the canvas, and
              // selecting that component alone brings up the instrument editor whose presets
              // button is used.
              auto* node = m.getProject().loadInternalPluginAsNode ("tidwel");
              if (node == nullptr)
                  return ::testing::AssertionFailure() << "no Tidwel";
              m.refreshCanvas (true);
              m.getCanvas()->selectOnly (m.getCanvas()->findComponentForNode (node));
              auto* editor = dynamic_cast<InstrumentEditorPanel*> (m.getEditorPanel());
              if (editor == nullptr)
                  return ::testing::AssertionFailure() << "no instrument editor";
              return chooseFromButtonMenu (editor->presetsButton, { "Save as Preset..." });
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // The first case uses the window the fixture made. Each case ends with main reset, so the
        // second and third build their own here.
        if (main == nullptr)
        {
            main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
            window = showMainInWindow (*main);
        }
        ASSERT_TRUE (c.open (*main));
        ASSERT_TRUE (pumpUntil ([&] { return alertTitled (c.title) != nullptr; }));
        // This pointer turns null when the prompt is deleted, which a plain pointer could not show
        // after the window has gone.
        juce::Component::SafePointer<juce::AlertWindow> prompt (alertTitled (c.title));
        saveScreenshot (*prompt, "prompt-" + juce::String (c.title).toLowerCase().replace (" ", "-"));

        // The window closes as the program's does at quit: the content goes, then the window.
        window->clearContentComponent();
        window.reset();
        // The window has already let go of its content, so the component can be destroyed here.
        // The null it leaves is what makes the next case build a new one.
        main.reset();
        EXPECT_EQ (prompt.getComponent(), nullptr) << "the prompt went with the main window";
        // The expectation above does not stop the test, so a prompt that stayed open is ended by
        // hand. Otherwise it would still be on the desktop in the cases that follow.
        if (auto* left = prompt.getComponent())
            left->exitModalState (0);
        pumpPostedMessages();   // the ended modal state answers nothing, and nothing is left to answer
        EXPECT_EQ (alertTitled (c.title), nullptr);
    }
}

TEST_F (WindowLeftovers, FileNewLeavesNoSceneOfThePreviousProjectInTheStrip)
{
    // Answers the question about unsaved changes at once, so File > New goes ahead without waiting
    // for a dialog.
    main->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> answer)
    { answer (MainComponent::UnsavedChoice::discard); };
    auto& strip = *main->getScenePanel();
    for (const int slot : { 0, 3 })
    {
        startNewClickSequence();
        ASSERT_TRUE (chooseForSlot (slot, "Capture Here"));
        ASSERT_TRUE (pumpUntil ([&] { return strip.getSlotButton (slot).stored; }));
    }
    // After this, slot 0 is stored and slot 3 is both stored and active, so each flag has
    // something to lose when the new project starts.
    strip.recallSlot (3);
    ASSERT_TRUE (pumpUntil ([&] { return strip.getSlotButton (3).active; }));

    main->getMenuModel().menuItemSelected (OrvelMenuModel::newProjectId, 0);
    // The strip is read only once the status line reports the new project, as the change may need
    // messages to be delivered first.
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText() == "New project created"; }));
    for (int slot = 0; slot < SceneManager::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_FALSE (strip.getSlotButton (slot).stored);
        EXPECT_FALSE (strip.getSlotButton (slot).active);
        // Slots count from 0 but show their number from 1, so an emptied slot 3 shows "4" and no
        // scene name.
        EXPECT_EQ (strip.getSlotButton (slot).getShownText(), juce::String (slot + 1));
    }
}

} // namespace
} // namespace orvel::test::windowLeftoversTest
