/*
 * Checks the welcome offer from outside: the dialog it shows over a throwaway window lists the
 * demo projects of a temporary factory folder, and the answers come back through two callbacks
 * that the fixture records. The tests call the dialog's own hooks instead of clicking. The
 * toggle's answer is recorded at once, but a chosen demo travels through the message queue, so a
 * test must run the posted messages before it looks for the index.
 */
#include "TestSupport.h"

#include "base/FactoryResources.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/main/session/WelcomeOffer.h"

#include <gtest/gtest.h>

namespace orvel::test::welcomeOfferTest
{
namespace
{

/** The offer over a window of the test's own, with a factory folder holding two demo projects;
    the demos asked for and the toggle's answers are recorded. */
struct WelcomeOfferFixture : ::testing::Test
{
    TempFolder factory;
    std::unique_ptr<juce::Component> window = std::make_unique<juce::Component>();
    std::vector<int> demosOpened;
    std::vector<bool> remembered;
    // Its initialiser dereferences window, so it has to stay declared after it.
    WelcomeOffer offer { { *window, [this] (int index) { demosOpened.push_back (index); },
                           [this] (bool shown) { remembered.push_back (shown); } } };
    // Turns null by itself when the dialog is deleted elsewhere, so the destructor only deletes
    // one that is still open.
    juce::Component::SafePointer<juce::DialogWindow> dialog;

    WelcomeOfferFixture()
    {
        factory.get().getChildFile ("waves").createDirectory();
        factory.get().getChildFile ("waves/01.wav").replaceWithText ("wave");
        const auto demos = factory.get().getChildFile ("demo_projects");
        demos.createDirectory();
        demos.getChildFile ("MyDemoSong.ovi").replaceWithText ("<OrvelProject/>");
        demos.getChildFile ("OtherTune.ovi").replaceWithText ("<OrvelProject/>");
        resources::setFactoryContentFolder (factory.get());
        window->setSize (800, 600);
    }

    ~WelcomeOfferFixture() override
    {
        if (dialog != nullptr)
            delete dialog.getComponent();
        // The folder setting outlives the fixture, while the temporary folder does not.
        resources::setFactoryContentFolder ({});
    }

    WelcomeDialog* showDialog()
    {
        dialog = offer.show();
        return dialog != nullptr ? findChild<WelcomeDialog> (*dialog, [] (auto&) { return true; }) : nullptr;
    }

    /** Runs the messages posted before this call. */
    static bool runPostedMessages()
    {
        bool reached = false;
        // Messages arrive in the order they were posted, so once this one has run, those posted
        // earlier have run too.
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        return engine::test::waitFor ([&reached] { return reached; });
    }
};

TEST_F (WelcomeOfferFixture, TheDialogListsTheDemosOpensTheChosenOneOnceClosedAndKeepsTheToggle)
{
    auto* welcome = showDialog();
    ASSERT_NE (welcome, nullptr);
    EXPECT_EQ (dialog->getName(), "Welcome");
    ASSERT_EQ (welcome->demoList.getNumItems(), 2);
    EXPECT_EQ (welcome->demoList.getItemText (0), "My Demo Song");
    EXPECT_EQ (welcome->demoList.getItemText (1), "Other Tune");

    welcome->onShowOnStartupChanged (false);
    welcome->onShowOnStartupChanged (true);
    // The hook is told false and then true, and the callback records true and then false.
    EXPECT_EQ (remembered, (std::vector<bool> { true, false })) << "the preference is the toggle turned round";

    welcome->onOpenDemo (1);
    EXPECT_TRUE (demosOpened.empty()) << "the demo opens after the dialog has closed";
    ASSERT_TRUE (runPostedMessages());
    EXPECT_EQ (demosOpened, std::vector<int> { 1 });
}

TEST_F (WelcomeOfferFixture, AnswersGivenAfterTheWindowIsGoneDoNothing)
{
    auto* welcome = showDialog();
    ASSERT_NE (welcome, nullptr);
    welcome->onOpenDemo (0);   // posted while the window exists
    // The window goes between the posting of demo 0 and its delivery, and before the toggle
    // answers at all, so both the late message and the direct call meet a missing window.
    window.reset();
    welcome->onShowOnStartupChanged (false);
    ASSERT_TRUE (runPostedMessages());
    EXPECT_TRUE (demosOpened.empty());
    EXPECT_TRUE (remembered.empty());
}

} // namespace
} // namespace orvel::test::welcomeOfferTest
