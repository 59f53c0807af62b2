#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

/** Keeps weak references to the windows opened without a modal loop, so that their owner can
    close them before the things they show go away. Components find their owner by walking up
    their parents (findFor). */
class DialogOwner
{
public:
    virtual ~DialogOwner() = default;

    /** Forgets references to dialogs that no longer exist (keeping the order of the others),
        then appends one to the dialog (a null dialog appends an empty reference). */
    void trackDialog (juce::Component* dialog);

    /** Deletes every tracked dialog that still exists and empties the list. */
    void deleteTrackedDialogs();

    int getNumTrackedReferences() const noexcept { return static_cast<int> (trackedDialogs.size()); }

    /** The first owner from the component up through its parents, or null. */
    static DialogOwner* findFor (juce::Component* component);

private:
    std::vector<juce::Component::SafePointer<juce::Component>> trackedDialogs;
};

} // namespace orvel
