#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace orvel
{

/** The listener list of the canvas components. Adding a listener twice keeps one entry; a
    listener may be removed, and the owning component destroyed, while a call is in progress:
    a call walks a copy, skips listeners removed meanwhile and stops once the owner is gone. */
template <typename ListenerType>
class CanvasListenerList
{
public:
    void add (ListenerType* listener)
    {
        if (listener != nullptr && ! contains (listener))
            items.push_back (listener);
    }

    void remove (ListenerType* listener)
    {
        items.erase (std::remove (items.begin(), items.end(), listener), items.end());
    }

    bool contains (ListenerType* listener) const
    {
        return std::find (items.begin(), items.end(), listener) != items.end();
    }

    bool isEmpty() const noexcept { return items.empty(); }

    template <typename Callback>
    void call (juce::Component& owner, Callback&& callback)
    {
        const juce::Component::SafePointer<juce::Component> alive (&owner);
        const auto snapshot = items;
        for (auto* l : snapshot)
        {
            if (alive == nullptr)
                return;
            if (contains (l))
                callback (*l);
        }
    }

private:
    std::vector<ListenerType*> items;
};

} // namespace orvel
