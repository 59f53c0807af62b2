/*
 * Tracks open dialog windows through pointers that turn null when a window is deleted, and deletes
 * those that remain on request.
 */
#include "ui/main/commands/DialogOwner.h"

#include <algorithm>

namespace orvel
{

void DialogOwner::trackDialog (juce::Component* dialog)
{
    trackedDialogs.erase (std::remove_if (trackedDialogs.begin(), trackedDialogs.end(),
                                          [] (const auto& ref) { return ref == nullptr; }),
                          trackedDialogs.end());
    trackedDialogs.emplace_back (dialog);
}

void DialogOwner::deleteTrackedDialogs()
{
    // The list is moved out first, so a destructor that calls back into this object cannot change
    // the vector being looped over. A window already deleted along with an earlier one reads as
    // null and is skipped.
    auto taken = std::move (trackedDialogs);
    trackedDialogs.clear();
    for (auto& dialog : taken)
        if (auto* window = dialog.getComponent())
            delete window;
}

DialogOwner* DialogOwner::findFor (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* owner = dynamic_cast<DialogOwner*> (c))
            return owner;
    return nullptr;
}

} // namespace orvel
