// The Song view's recipe editor band and its "+ Automation" menu.

#include "ui/song/SongViewImpl.h"

#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/song/automation/SongAutomationMenu.h"

namespace orvel
{

// Hands the editor its callbacks, then the clip to show: the first in selectedClipIds, or a null
// id when nothing is selected. The editor counts as shown only while editorVisible is set and the
// view itself is on screen.
void SongView::Impl::refreshEditor (bool force)
{
    const auto primary = selectedClipIds.empty() ? juce::Uuid::null() : selectedClipIds.front();
    recipeEditor.onModified = [this] (bool undoable)
    {
        if (owner.onModified)
            owner.onModified (undoable);
        // Only a flag is raised here, so the view is not rebuilt from inside the editor's own
        // callback.
        needsRefresh = true;
    };
    recipeEditor.onStatusMessage = [this] (const juce::String& text) { setStatusMessage (text); };
    recipeEditor.onLayoutRequest = [this] { layoutComponents(); };
    recipeEditor.refresh (controller, primary, editorVisible && owner.isShowing(), force);
}

void SongView::Impl::closeRecipeEditor()
{
    recipeEditor.close();
}

void SongView::Impl::addAutomationMenu()
{
    if (controller == nullptr)
        return;
    const auto menu = SongAutomationMenu::build (controller->getParameterRegistry().getDescriptors());
    // The menu answers later, when the view may be gone; the safe pointer then reads null. The
    // lambda holds its own copy of the menu, which keeps the address pointer valid while it is
    // used.
    juce::Component::SafePointer<SongView> weakView (&owner);
    menu.toPopupMenu().showMenuAsync (menuOptionsFor (addAutomationButton),
                                      [weakView, menu] (int result)
                                      {
                                          auto* view = weakView.getComponent();
                                          const auto* address = menu.addressFor (result);
                                          if (view == nullptr || address == nullptr)
                                              return;
                                          auto& impl = view->getImpl();
                                          // The controller is tested again because it may have
                                          // been taken away while the menu was open.
                                          if (impl.controller == nullptr)
                                              return;
                                          const auto lane = impl.controller->addAutomationLane (*address, juce::Uuid::null());
                                          impl.selectAutomationLaneImpl (lane);
                                      });
}

} // namespace orvel
