// The Song view's recipe editor on a real project: the panel of a clip recipe's source edits a
// detached copy, writes each change back into the recipe without being recreated, and its
// sliders' "Show Automation" makes a lane owned by that clip occurrence.

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Generator.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/song/SongRecipeEditor.h"

#include <gtest/gtest.h>

namespace orvel::test::songRecipeEditorTest
{

namespace
{
/** A Generator playing a 4osc, with one clip of the Generator's first state and a second clip
    sharing its recipe. */
struct SongRecipeEditing : ConnectionTest
{
    // The order matters: the nodes are connected before the library is refreshed, and the entries
    // are read after that. If no entry matches the Generator's first state, both ids stay null,
    // and the tests check for that before they go on.
    SongRecipeEditing()
    {
        generator = add<Generator> ("Gen");
        keys = addPluginNode ("Keys", "4osc");
        connect (*generator, 0, *keys, 0);
        controller().refreshLibrary();
        for (const auto& entry : controller().getLibraryEntries())
            if (entry.sourceNodeId == generator->getId() && entry.stateIndex == 0)
                clipId = controller().placeState (entry, 0.0, 8.0);
        // The copy at beat 16 uses the same recipe as the first clip, which lets the tests tell
        // what belongs to a recipe from what belongs to one clip.
        if (! clipId.isNull())
            linkedId = document().duplicateClip (clipId, true, 16.0);
        editor.onModified = [this] (bool) { ++modifications; };
    }

    song::SongController& controller() { return project->getSongController(); }
    song::SongDocument& document() { return controller().getDocument(); }
    // Looks the recipe up afresh on each call. It needs a clip that was really placed, as neither
    // lookup is checked for null.
    const song::SongRecipe* recipe() { return document().findRecipe (document().findClip (clipId)->recipeId); }

    /** The first slider of the panel whose automation resolves to a registered control. */
    juce::Slider* automatableSlider (NodeEditorPanel& panel)
    {
        // Looks at the panel's direct children and returns null when none qualifies. A slider
        // needs both a hook and a target that resolves, so one that has a hook but no registered
        // control is passed over.
        for (auto* child : panel.getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                if (auto* hook = panel.findHook (*slider); hook != nullptr && panel.resolveAutomationTarget (*hook).isValid())
                    return slider;
        return nullptr;
    }

    Generator* generator = nullptr;
    PluginNode* keys = nullptr;
    // Set to null explicitly, because a default juce::Uuid is a random id and the isNull checks
    // would then miss a clip that was not placed.
    juce::Uuid clipId { juce::Uuid::null() }, linkedId { juce::Uuid::null() };
    juce::Viewport viewport;
    // Declared after the viewport it uses, so it is built after it and destroyed before it.
    SongRecipeEditor editor { viewport };
    int modifications = 0;
};
} // namespace

TEST_F (SongRecipeEditing, TheEditorShowsADetachedCopyOfTheRecipesSourceInTheViewport)
{
    ASSERT_FALSE (clipId.isNull());
    ASSERT_FALSE (linkedId.isNull());
    // The third argument says whether the editor should be shown, and the fourth forces a new
    // panel even when nothing has changed.
    editor.refresh (&controller(), clipId, true, false);
    ASSERT_TRUE (editor.isOpen());
    EXPECT_EQ (viewport.getViewedComponent(), editor.getPanel());
    // The copy is a different object but keeps the live node's id. The panel has no project and
    // instead gets the song's parameter registry and the clip's id, which it needs to address
    // automation.
    EXPECT_NE (editor.getNode(), generator) << "a copy, not the live node";
    EXPECT_EQ (editor.getNode()->getId(), generator->getId());
    EXPECT_EQ (editor.getPanel()->project, nullptr);
    EXPECT_EQ (editor.getPanel()->songAutomation, &controller().getParameterRegistry());
    EXPECT_EQ (editor.getPanel()->songOccurrenceId, clipId);

    // The panel is 26 pixels narrower than the width given but not narrower than 300. A width of
    // 200 would leave 174 and so gives 300, while 1000 gives 974. The returned height is the
    // larger of the preferred and the minimum height.
    EXPECT_EQ (editor.layoutPanel (200), std::max (editor.getPanel()->getPreferredHeight(), editor.getPanel()->getMinimumHeight()));
    EXPECT_EQ (editor.getPanel()->getWidth(), 300);
    editor.layoutPanel (1000);
    EXPECT_EQ (editor.getPanel()->getWidth(), 974);
}

TEST_F (SongRecipeEditing, AKnobEditRebuildsTheRecipesClipsWithoutRecreatingThePanel)
{
    ASSERT_FALSE (clipId.isNull());
    editor.refresh (&controller(), clipId, true, false);
    ASSERT_TRUE (editor.isOpen());
    auto* panel = editor.getPanel();
    auto* slider = automatableSlider (*panel);
    ASSERT_NE (slider, nullptr);
    // Both values are taken before the edit, so the checks below can show that the recipe moved on
    // while the live node did not.
    const auto revision = recipe()->revision;
    const auto liveState = generator->saveState().toXmlString();

    // Goes to the opposite end of the range if the slider is already at its maximum. Setting the
    // value it already has would send no notification, and there would be no edit to test.
    const double target = slider->getValue() == slider->getMaximum() ? slider->getMinimum() : slider->getMaximum();
    // The synchronous notification runs the listeners before setValue returns, so the recipe can
    // be checked straight away without running the message loop.
    slider->setValue (target, juce::sendNotificationSync);

    EXPECT_GT (recipe()->revision, revision);
    EXPECT_GE (modifications, 1);
    // Both clips share the recipe, so an edit made through one must also set the other rebuilding.
    for (const auto& id : { clipId, linkedId })
    {
        const auto status = document().findClip (id)->status;
        EXPECT_TRUE (status == song::SongClip::Status::Preparing || status == song::SongClip::Status::Updating) << "both clips rebuild";
    }
    EXPECT_EQ (generator->saveState().toXmlString(), liveState) << "the live node is untouched";

    // The recipe's revision is now newer than when the panel was opened. The editor has to
    // recognise its own edit here, or each turn of a knob would replace the panel under the user's
    // mouse.
    editor.refresh (&controller(), clipId, true, false);
    EXPECT_EQ (editor.getPanel(), panel) << "a revision the panel caused keeps it open";
    EXPECT_EQ (slider->getValue(), target);
    // Builds a second node from the stored recipe. Its state matches the editor's node just when
    // the edit has been written back.
    EXPECT_TRUE (controller().createRecipeEditorNode (clipId)->saveState().isEquivalentTo (editor.getNode()->saveState()));
}

TEST_F (SongRecipeEditing, AnotherRevisionAForcedRefreshOrANewPrimaryClipReplacesThePanelAndHidingClosesIt)
{
    ASSERT_FALSE (clipId.isNull());
    editor.refresh (&controller(), clipId, true, false);
    // A SafePointer becomes null when its component is deleted. Comparing raw addresses would not
    // be reliable, because a new panel may be given the address of the old one.
    juce::Component::SafePointer<NodeEditorPanel> first (editor.getPanel());
    ASSERT_NE (first, nullptr);

    editor.refresh (&controller(), clipId, true, false);
    EXPECT_EQ (editor.getPanel(), first.getComponent());

    // Raises the recipe's revision without going through the panel, which makes this an outside
    // edit.
    document().markRecipeChanged (document().findClip (clipId)->recipeId);
    editor.refresh (&controller(), clipId, true, false);
    EXPECT_EQ (first, nullptr) << "an edit from elsewhere replaces the panel";
    ASSERT_TRUE (editor.isOpen());

    juce::Component::SafePointer<NodeEditorPanel> second (editor.getPanel());
    editor.refresh (&controller(), clipId, true, true);
    EXPECT_EQ (second, nullptr) << "forced";
    ASSERT_TRUE (editor.isOpen());

    // Both clips share one recipe, so the change of clip id alone has to be enough for the editor
    // to switch over.
    editor.refresh (&controller(), linkedId, true, false);
    EXPECT_EQ (editor.getClipId(), linkedId);

    // Asking for it not to be shown releases the panel, the viewport's content and the node copy
    // together.
    editor.refresh (&controller(), linkedId, false, false);
    EXPECT_FALSE (editor.isOpen());
    EXPECT_EQ (viewport.getViewedComponent(), nullptr);
    EXPECT_EQ (editor.getNode(), nullptr);

    editor.refresh (&controller(), linkedId, true, false);
    ASSERT_TRUE (editor.isOpen());
    // The editor is open on this clip when it is removed. The next refresh can't find the id and
    // has to close the panel, so a stale id from the view does no harm here.
    document().removeClip (linkedId);
    editor.refresh (&controller(), linkedId, true, false);
    EXPECT_FALSE (editor.isOpen()) << "the clip is gone";
    editor.refresh (nullptr, clipId, true, false);
    EXPECT_FALSE (editor.isOpen());
}

TEST_F (SongRecipeEditing, ShowAutomationOnARecipeSliderAddsALaneOwnedByThatClipOccurrence)
{
    ASSERT_FALSE (clipId.isNull());
    editor.refresh (&controller(), clipId, true, false);
    ASSERT_TRUE (editor.isOpen());
    auto* panel = editor.getPanel();
    auto* slider = automatableSlider (*panel);
    ASSERT_NE (slider, nullptr);
    auto* hook = panel->findHook (*slider);
    ASSERT_TRUE (hook->buildMenu().containsAnyActiveItems()) << "Show Automation is offered";
    // Resolved before the lane is made, as the menu result is handled with an address that is
    // already known.
    const auto address = panel->resolveAutomationTarget (*hook);
    const auto lanesBefore = document().automationLanes.size();

    // The menu's item 1, as the hook's own menu passes it on.
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (panel, 1, address, panel->songOccurrenceId);

    // Asserted before back() is read, so the lane checked below is the new one and the list is not
    // empty.
    ASSERT_EQ (document().automationLanes.size(), lanesBefore + 1);
    const auto& lane = document().automationLanes.back();
    EXPECT_EQ (lane.address.ownerId, address.ownerId);
    EXPECT_EQ (lane.address.parameterId, address.parameterId);
    // The linked clip plays the same recipe, so owner and parameter alone would not tell the two
    // apart. The occurrence id ties the lane to the clip whose panel was open.
    EXPECT_EQ (lane.address.occurrenceId, clipId);
}

} // namespace orvel::test::songRecipeEditorTest
