// The scene strip on the desktop over a stepped project: clicks on empty and stored slots,
// Ctrl+click capture, the slot menu and the rename alert (also outliving the strip), recalls at
// once, at the bar line with a crossfade, and at once when the node set changed since the capture.

#include "core/scenes/SceneTestSupport.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/main/MainMenuTestSupport.h"

#include "ui/scenes/ScenePanel.h"

#include <gtest/gtest.h>

namespace orvel::test::scenePanelTest
{
namespace
{

// The strip is shown in a real window over the base fixture's project, which holds one probe node
// whose value reveals which scene is in force. Tests act on it through mouse events, the fade box
// or menu results handed straight to a slot button. They then read the scene manager directly, but
// go through shows() for a slot's look when that arrives with a later message. The two callbacks
// leave their traces in recalledCalls and atOnce.
struct ScenePanelTest : SceneProjectTest
{
    ScenePanelTest()
    {
        tolerateXErrors();
        keys = addProbe ("Keys");
        strip = std::make_unique<ScenePanel>();
        strip->setLookAndFeel (&lookAndFeel);
        strip->setBounds (40, 40, 900, 32);
        strip->addToDesktop (0);
        strip->setVisible (true);
        strip->setProject (project.get());
        // The callbacks are attached after setProject, so nothing that call reports reaches the
        // counters.
        strip->onSceneRecalled = [this] { ++recalledCalls; };
        strip->onRecalledAtOnce = [this] (int slot) { atOnce.push_back (slot); };
    }

    ~ScenePanelTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeStrip();
    }

    // Runs from the destructor and also from a test that destroys the strip early, so a second
    // call has to find null and return. The look-and-feel is detached before the strip is deleted,
    // because JUCE expects no component to refer to one that is going away.
    void closeStrip()
    {
        if (strip == nullptr)
            return;
        strip->removeFromDesktop();
        strip->setLookAndFeel (nullptr);
        strip.reset();
    }

    ScenePanel::SceneSlotButton& slot (int index) { return strip->getSlotButton (index); }

    // Sends a move, a press and a release at the slot's centre. Only the middle event carries the
    // modifiers, so Ctrl or the right button is seen at the press and is already gone at the
    // release.
    void press (int index, juce::ModifierKeys mods)
    {
        auto& b = slot (index);
        const auto centre = b.getLocalBounds().toFloat().getCentre();
        startNewClickSequence();
        sendMouseEvent (b, centre, {});
        sendMouseEvent (b, centre, mods);
        sendMouseEvent (b, centre, {});
    }

    // The synchronous notification runs the box's change handler before this returns, so a test
    // can read the new fade length or click a slot straight away.
    void chooseFade (int id) { strip->fadeBox.setSelectedId (id, juce::sendNotificationSync); }

    /** Waits for the strip's asynchronous refresh to show what the manager holds. */
    bool shows (int index, std::function<bool (const ScenePanel::SceneSlotButton&)> condition)
    {
        // The slot is looked up again on each try and the condition reads its current fields, so
        // it must not rely on values copied before the wait.
        return dispatchUntil ([&] { return condition (slot (index)); });
    }

    /** A stored slot 1 (probe 0.9) and the project back at probe 0.1 in the active slot 0. */
    void storeTwoScenes()
    {
        // Slot 0 is saved last, with the probe already back at 0.1, so the project matches its
        // active scene. A recall of slot 1 then shows as a jump from 0.1 to 0.9.
        keys->setParameterValue ("probe", 0.9f);
        scenes().saveScene (1, *project);
        keys->setParameterValue ("probe", 0.1f);
        scenes().saveScene (0, *project);
        strip->refreshSlots();
        // Zeroed last, so that a test counts only the recalls it causes itself.
        recalledCalls = 0;
    }

    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<ScenePanel> strip;
    PluginNode* keys = nullptr;
    int recalledCalls = 0;
    std::vector<int> atOnce;
};

const auto left = juce::ModifierKeys::leftButtonModifier;
// JUCE's commandModifier is the Ctrl flag on Linux and Windows, and the Command key on macOS.
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
const auto right = juce::ModifierKeys::rightButtonModifier;

//==============================================================================
TEST_F (ScenePanelTest, AClickOnAnEmptySlotDoesNothingAndCtrlClickCapturesIt)
{
    EXPECT_EQ (strip->getFadeLengthBeats(), 4.0);
    // An empty slot shows its one-based number, so index 2 reads "3". Once stored it shows the
    // first two characters of its name, so "Scene 3" reads "Sc".
    EXPECT_EQ (slot (2).getShownText(), "3");
    log = {};
    press (2, left);
    EXPECT_FALSE (scenes().hasScene (2));
    EXPECT_TRUE (log.calls.empty());

    press (2, ctrlLeft);
    EXPECT_TRUE (scenes().hasScene (2));
    EXPECT_EQ (scenes().getScene (2).name, "Scene 3");
    EXPECT_TRUE (shows (2, [] (auto& b) { return b.stored && b.getShownText() == "Sc"; }));
    EXPECT_EQ (findShownMenuItem ("Capture Here"), nullptr) << "Ctrl+click is no menu click";
}

TEST_F (ScenePanelTest, ARightClickOpensTheMenuWithoutRecallingAndAnEmptySlotOffersOnlyCapture)
{
    storeTwoScenes();
    press (1, right);
    EXPECT_TRUE (dispatchUntil ([] { return findShownMenuItem ("Rename...") != nullptr; }));
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0) << "the right click recalled nothing";
    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissal is waited for too, so that a menu still closing can't be mistaken for a later
    // one.
    EXPECT_TRUE (dispatchUntil ([] { return findShownMenuItem ("Rename...") == nullptr; }));

    struct Case { int index; juce::StringArray items; };
    for (const auto& c : { Case { 5, { "Capture Here" } }, Case { 1, { "Capture Here", "Rename...", "", "Clear" } } })
    {
        juce::StringArray items;
        const auto menu = slot (c.index).buildContextMenu();
        // Separators are listed as empty strings, which is what the "" between "Rename..." and
        // "Clear" stands for.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().isSeparator ? juce::String() : it.getItem().text);
        EXPECT_EQ (items, c.items) << "slot " << c.index;
    }

    // The menu's results: capture into an empty slot, clear a stored one.
    juce::Component::SafePointer<ScenePanel::SceneSlotButton> five (&slot (5)), one (&slot (1));
    // Result 1 captures, 2 opens the rename alert and 3 clears. Passing them in directly tests the
    // actions without a menu on screen.
    ScenePanel::SceneSlotButton::handleMenuResult (five, 1);
    EXPECT_TRUE (scenes().hasScene (5));
    ScenePanel::SceneSlotButton::handleMenuResult (one, 3);
    EXPECT_FALSE (scenes().hasScene (1));
    EXPECT_TRUE (shows (1, [] (auto& b) { return ! b.stored && b.getShownText() == "2"; }));
}

/** The rename alert the strip has open, or null. */
juce::AlertWindow* openRenameAlert()
{
    // The cast also gives null when some other kind of component is modal.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Types a name into the open rename alert, leaves it with a button's result and waits until the
    alert's callback has run (it deletes the alert). */
::testing::AssertionResult answerRenameAlert (const juce::String& name, int result)
{
    auto* alert = openRenameAlert();
    if (alert == nullptr)
        return ::testing::AssertionFailure() << "no rename alert is open";
    // Checked before typing, since another alert might have no "name" editor and the next line
    // would dereference null.
    if (alert->getName() != "Rename Scene" || alert->getTextEditor ("name") == nullptr)
        return ::testing::AssertionFailure() << "the open alert is " << alert->getName();
    alert->getTextEditor ("name")->setText (name);
    // The safe pointer turns null when the alert is deleted. After exitModalState only this
    // pointer may be used, as the raw one can dangle while messages are dispatched.
    juce::Component::SafePointer<juce::AlertWindow> gone (alert);
    alert->exitModalState (result);
    if (! dispatchUntil ([&] { return gone == nullptr; }))
        return ::testing::AssertionFailure() << "the alert was not deleted";
    return ::testing::AssertionSuccess();
}

TEST_F (ScenePanelTest, RenamingShowsTheNewNamesFirstCharactersAndAnEmptyNameShowsTheNumber)
{
    storeTwoScenes();
    juce::Component::SafePointer<ScenePanel::SceneSlotButton> one (&slot (1));
    // The cases run in order on the same slot: "Verse" shows "Ve", then the empty name falls back
    // to the number "2". The slot therefore ends up with an empty name, which the cancel check
    // below starts from.
    for (const auto& [name, shown] : { std::pair<juce::String, juce::String> { "Verse", "Ve" }, { "", "2" } })
    {
        press (1, right);
        ASSERT_TRUE (chooseInOpenMenu ({ "Rename..." }, [] (std::function<bool()> c) { return dispatchUntil (c); }));
        EXPECT_TRUE (dispatchUntil ([] { return openRenameAlert() != nullptr; }));
        EXPECT_TRUE (answerRenameAlert (name, 1));
        EXPECT_EQ (scenes().getScene (1).name, name);
        EXPECT_TRUE (shows (1, [&] (auto& b) { return b.getShownText() == shown; })) << name;
    }

    // Cancel keeps the name.
    ScenePanel::SceneSlotButton::handleMenuResult (one, 2);
    // Result 0 is Cancel, so the typed text is dropped.
    EXPECT_TRUE (answerRenameAlert ("Nope", 0));
    EXPECT_EQ (scenes().getScene (1).name, "");
}

TEST_F (ScenePanelTest, ARenameAlertOrMenuResultOutlivingTheStripChangesNothing)
{
    storeTwoScenes();
    juce::Component::SafePointer<ScenePanel::SceneSlotButton> one (&slot (1));
    ScenePanel::SceneSlotButton::handleMenuResult (one, 2);
    ASSERT_NE (openRenameAlert(), nullptr);

    // The strip and its buttons go while the alert stays open, so its callback later runs with a
    // null button pointer.
    closeStrip();
    EXPECT_TRUE (one == nullptr);
    EXPECT_TRUE (answerRenameAlert ("Late", 1));
    EXPECT_EQ (scenes().getScene (1).name, "Scene 2");

    // With a null button each result must be a no-op: no capture, no alert, and no clearing of
    // slot 1.
    for (const int result : { 1, 2, 3 })
        ScenePanel::SceneSlotButton::handleMenuResult (one, result);
    EXPECT_TRUE (scenes().hasScene (1));
    EXPECT_FALSE (scenes().hasScene (2));
}

TEST_F (ScenePanelTest, WithoutAProjectClicksAndMenuResultsChangeNothing)
{
    storeTwoScenes();
    // The scenes belong to the project, which lives on, so they can still be checked after the
    // strip has let go of it.
    strip->setProject (nullptr);
    log = {};
    press (1, left);
    press (3, ctrlLeft);
    juce::Component::SafePointer<ScenePanel::SceneSlotButton> one (&slot (1));
    ScenePanel::SceneSlotButton::handleMenuResult (one, 1);
    ScenePanel::SceneSlotButton::handleMenuResult (one, 3);
    EXPECT_TRUE (log.calls.empty());
    EXPECT_TRUE (scenes().hasScene (1));
    EXPECT_FALSE (scenes().hasScene (3));
}

TEST_F (ScenePanelTest, InstantRecallsAtOnceWhilePlaying)
{
    storeTwoScenes();
    chooseFade (1);
    EXPECT_EQ (strip->getFadeLengthBeats(), 0.0);
    project->startPlayback();
    // 1000 ms is two beats here, the middle of a bar, so a recall that waited for the bar line
    // would not have happened yet.
    play (1000.0);
    press (1, left);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 1);
    EXPECT_FLOAT_EQ (probe (*keys), 0.9f);
    EXPECT_TRUE (slot (1).active);
    EXPECT_FALSE (slot (0).active);
    EXPECT_GE (recalledCalls, 1) << "the owner refreshes what shows the scene";
    EXPECT_TRUE (dispatchUntil ([&] { return recalledCalls >= 2; })) << "and once more a moment later";
    // Instant was asked for, so switching without a fade is nothing to report.
    EXPECT_TRUE (atOnce.empty());
    project->stopPlayback();
}

TEST_F (ScenePanelTest, FourBeatsWhilePlayingPendsThenCrossfadesThenLands)
{
    // No fade is chosen, so the default of 4 beats applies. Playback goes from beat 2 to 4.2, 6
    // and 8.4, and the fade runs from the bar line at beat 4 to beat 8.
    storeTwoScenes();
    project->startPlayback();
    play (1000.0);   // beat 2
    press (1, left);
    EXPECT_EQ (scenes().getPendingSlot(), 1);
    EXPECT_TRUE (shows (1, [] (auto& b) { return b.pending && ! b.active; }));
    EXPECT_FALSE (strip->isShowingCrossfade());

    play (1100.0);   // beat 4.2: past the bar line, 0.2 of 4 beats into the crossfade
    ASSERT_TRUE (scenes().isCrossfading());
    EXPECT_TRUE (strip->isShowingCrossfade());
    EXPECT_TRUE (shows (1, [] (auto& b) { return b.crossfadeTarget && ! b.pending && ! b.active; }));
    play (900.0);    // half-way
    // At beat 6 the progress is (6 - 4) / 4 = 0.5, and the wait accepts anything above 0.4.
    EXPECT_TRUE (dispatchUntil ([&] { return strip->getCrossfadeProgress() > 0.4f; }));

    // The bar along the bottom is as long as the progress.
    const auto image = renderComponent (*strip);
    const int y = strip->getHeight() - 1;
    // At half-way the bar ends at 900 * 0.5 = 450, so the pixels compared are at x = 225 inside it
    // and x = 470 beyond it.
    const auto barEnd = (int) ((float) strip->getWidth() * strip->getCrossfadeProgress());
    EXPECT_NE (image.getPixelAt (barEnd / 2, y), image.getPixelAt (barEnd + 20, y));
    EXPECT_TRUE (saveScreenshot (*strip, "scene-strip").existsAsFile());
    EXPECT_EQ (strip->getWidth(), 900);

    recalledCalls = 0;
    play (1200.0);
    EXPECT_FALSE (scenes().isCrossfading());
    EXPECT_FALSE (strip->isShowingCrossfade());
    EXPECT_EQ (strip->getCrossfadeProgress(), 0.0f);
    EXPECT_TRUE (slot (1).active);
    EXPECT_FALSE (slot (1).crossfadeTarget);
    EXPECT_FLOAT_EQ (probe (*keys), 0.9f);
    EXPECT_GE (recalledCalls, 1);
    EXPECT_TRUE (atOnce.empty());
    project->stopPlayback();
}

TEST_F (ScenePanelTest, AFadeAfterANodeWasAddedSinceTheCaptureRecallsAtOnceAndSaysWhy)
{
    storeTwoScenes();
    // The stored scenes know nothing of this node, so the node set no longer matches the capture.
    // The click still pends as usual, and the switch without a fade comes only at the bar line.
    addProbe ("Late");
    project->startPlayback();
    play (1000.0);
    press (1, left);
    EXPECT_EQ (scenes().getPendingSlot(), 1);
    play (1100.0);   // past the bar line
    EXPECT_FALSE (scenes().isCrossfading());
    EXPECT_EQ (scenes().getActiveSceneIndex(), 1);
    EXPECT_EQ (atOnce, std::vector<int> { 1 });
    EXPECT_GE (recalledCalls, 1);

    // Stopped, a fade recalls at once by design: that is no topology change to report.
    project->stopPlayback();
    atOnce.clear();
    // Slot 1 is already active, so going to slot 0 first makes the second recall a real change.
    strip->recallSlot (0);
    strip->recallSlot (1);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 1);
    EXPECT_TRUE (atOnce.empty());
}

TEST_F (ScenePanelTest, FadeChoicesGiveTheirLengths)
{
    // The first number is the fade box's item id, counted from 1 because JUCE reserves 0 for no
    // selection. From id 2 on the length doubles, from 1 beat up to 16.
    const std::pair<int, double> cases[] = { { 1, 0.0 }, { 2, 1.0 }, { 3, 2.0 }, { 4, 4.0 }, { 5, 8.0 }, { 6, 16.0 } };
    for (const auto& [id, beats] : cases)
    {
        chooseFade (id);
        EXPECT_EQ (strip->getFadeLengthBeats(), beats) << strip->fadeBox.getText();
    }
}

} // namespace
} // namespace orvel::test::scenePanelTest
