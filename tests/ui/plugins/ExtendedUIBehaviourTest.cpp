/*
 * Answers the message boxes of ExtendedUIBehaviour with synthesized clicks and keys, and checks
 * the folders that OrvelPropertyStorage reports. A show call returns at once, the helpers find the
 * modal AlertWindow, and the callback stores its answer in an optional that the test waits on. One
 * box has to be gone before the next is shown, because the search goes through all modal
 * components and could pick up the old one. The storage test is separate and works inside a
 * ScopedHome.
 */
#include "ui/plugins/ExtendedUIBehaviour.h"
#include "core/host/HostTestSupport.h"
#include "core/host/OrvelPropertyStorage.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <optional>

namespace extendedUIBehaviourTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
/** The alert box on screen, waiting for it to appear. */
juce::AlertWindow* waitForAlert()
{
    juce::AlertWindow* alert = nullptr;
    // The result is null if no box turns up within 3000 ms, so callers check it before use. With
    // several boxes open the last one in the manager's list would win; the tests keep one open at
    // a time.
    waitFor ([&]
             {
                 for (int i = 0; i < juce::ModalComponentManager::getInstance()->getNumModalComponents(); ++i)
                     if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (i)))
                         alert = a;
                 return alert != nullptr && alert->isShowing();
             },
             3000);
    return alert;
}

// The texts come in child order, so comparing the list checks the order of the buttons as well as
// their words.
juce::StringArray buttonTexts (juce::AlertWindow& alert)
{
    juce::StringArray texts;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}

juce::Button* buttonWithText (juce::AlertWindow& alert, const juce::String& text)
{
    return findChild<juce::TextButton> (alert, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}

// A dismissed box can stay in the modal list until later messages have run, so its going is waited
// for.
bool noAlertLeft()
{
    return waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000);
}
} // namespace

TEST (ExtendedUIBehaviour, OkCancelAnswersTrueOnlyForTheFirstButton)
{
    tolerateXErrors();
    ExtendedUIBehaviour ui;

    struct Case
    {
        const char* action;
        bool expected;
    };
    for (const auto& c : { Case { "click OK", true }, Case { "click Cancel", false }, Case { "Escape", false } })
    {
        SCOPED_TRACE (c.action);
        // The optional keeps "not answered yet" apart from the answer false, which a plain bool
        // could not.
        std::optional<bool> answer;
        ui.showOkCancelAlertBoxAsync ("Replace plug-in?", "The old one goes.", {}, {}, [&] (bool ok) { answer = ok; });
        EXPECT_FALSE (answer.has_value()) << "the call returns before the user answers";

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Replace plug-in?");
        EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "OK", "Cancel" }));

        // "click OK" becomes "OK": the text after the first "click " names the button to look for.
        const juce::String action (c.action);
        if (action == "Escape")
            ASSERT_TRUE (pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            ASSERT_TRUE (clickComponent (*buttonWithText (*alert, action.fromFirstOccurrenceOf ("click ", false, false))));

        ASSERT_TRUE (waitFor ([&] { return answer.has_value(); }, 3000));
        EXPECT_EQ (*answer, c.expected);
        EXPECT_TRUE (noAlertLeft());
    }
}

// The first button answers 1, the second 2 and the third 0. Escape gives the same 0 as the third
// button, so callers can't tell the two apart.
TEST (ExtendedUIBehaviour, YesNoCancelAnswersOneTwoOrZero)
{
    tolerateXErrors();
    ExtendedUIBehaviour ui;
    struct Case
    {
        const char* button;
        int expected;
    };
    for (const auto& c : { Case { "Keep", 1 }, Case { "Discard", 2 }, Case { "Back", 0 }, Case { "Escape", 0 } })
    {
        SCOPED_TRACE (c.button);
        std::optional<int> answer;
        ui.showYesNoCancelAlertBoxAsync ("Unsaved changes", "Keep them?", "Keep", "Discard", "Back",
                                         [&] (int result) { answer = result; });
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "Keep", "Discard", "Back" }));

        if (juce::String (c.button) == "Escape")
            ASSERT_TRUE (pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            ASSERT_TRUE (clickComponent (*buttonWithText (*alert, c.button)));

        ASSERT_TRUE (waitFor ([&] { return answer.has_value(); }, 3000));
        EXPECT_EQ (*answer, c.expected);
        EXPECT_TRUE (noAlertLeft());
    }
}

TEST (ExtendedUIBehaviour, EmptyTextsGetDefaultWordsAndAnEmptyCallbackStillShowsTheBox)
{
    tolerateXErrors();
    ExtendedUIBehaviour ui;

    // With a null callback there is no answer to wait for, so the box closing is the sign that the
    // click was handled.
    ui.showYesNoCancelAlertBoxAsync ("Question", "Text", {}, {}, {}, nullptr);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "Yes", "No", "Cancel" }));
    ASSERT_TRUE (clickComponent (*buttonWithText (*alert, "No")));
    EXPECT_TRUE (noAlertLeft());

    ui.showOkCancelAlertBoxAsync ("Question", "Text", {}, {}, nullptr);
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "OK", "Cancel" }));
    ASSERT_TRUE (clickComponent (*buttonWithText (*alert, "OK")));
    EXPECT_TRUE (noAlertLeft());

    // A warning has one button and no callback here; the return key dismisses it.
    ui.showWarningAlert ("Plug-in failed", "It could not be loaded.");
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Plug-in failed");
    EXPECT_EQ (buttonTexts (*alert), juce::StringArray { "OK" });
    ASSERT_TRUE (pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (noAlertLeft());
}

TEST (OrvelPropertyStorage, FoldersLieInTheApplicationDataFolderWhichIsRecreatedWhenDeleted)
{
    // The temporary home comes before the storage object, so the folder deleted below is the one
    // inside it.
    ScopedHome home;
    OrvelPropertyStorage storage;
    EXPECT_EQ (storage.getAppPrefsFolder(), home.dataFolder());
    EXPECT_EQ (storage.getAppCacheFolder(), home.dataFolder());
    EXPECT_EQ (storage.getPropertiesFile().getFile(), home.settingsFile());

    ASSERT_TRUE (home.dataFolder().deleteRecursively());
    // The folder is seen to be missing first, which shows that the getter called next makes it
    // again.
    EXPECT_FALSE (home.dataFolder().exists());
    EXPECT_TRUE (storage.getAppPrefsFolder().isDirectory());
    EXPECT_TRUE (storage.getAppCacheFolder().isDirectory());
}

} // namespace extendedUIBehaviourTest
