/*
 * Turns a Command-click into a reset of the slider or depth arc under the pointer. mouseDown only
 * unpacks the event; resetFor checks the click and then walks up from the clicked component, so it
 * can also be called without a real mouse event.
 */
#include "ui/main/commands/CmdClickResetListener.h"

#include "ui/modulation/BipolarArc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

void CmdClickResetListener::mouseDown (const juce::MouseEvent& event)
{
    resetFor (event.eventComponent, event.mods, event.getNumberOfClicks(),
              event.source.getType() == juce::MouseInputSource::InputSourceType::mouse);
}

void CmdClickResetListener::attachTo (juce::Component& window)
{
    static CmdClickResetListener shared;
    window.addMouseListener (&shared, true);
}

bool CmdClickResetListener::resetFor (juce::Component* component, juce::ModifierKeys mods, int clickCount, bool isMouse)
{
    if (component == nullptr || clickCount != 1 || ! isMouse)
        return false;

    // Only these bits are compared, so Shift may be held as well, while adding the right button
    // makes the test fail.
    constexpr int relevant = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier
                             | juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier;
    constexpr int wanted = juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier;
    if ((mods.getRawFlags() & relevant) != wanted)
        return false;

    auto* c = component;
    // Levels 0 to 2 are the component, its parent and its grandparent. The first slider or arc met
    // decides the result, even when it cannot be reset.
    for (int level = 0; level < 3 && c != nullptr; ++level, c = c->getParentComponent())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (c))
        {
            if (! slider->isDoubleClickReturnEnabled())
                return false;
            const auto target = slider->getDoubleClickReturnValue();
            const auto current = slider->getValue();
            const auto scale = std::max (1.0, std::max (std::abs (target), std::abs (current)));
            // The tolerance grows with the values: about 2.2e-16 up to 1, about 4.4e-12 at 20000.
            // A slider already at its target thus sends no change notification.
            if (std::abs (target - current) <= std::numeric_limits<double>::epsilon() * scale)
                return false;
            slider->setValue (target, juce::sendNotificationSync);
            return true;
        }
        if (auto* arc = dynamic_cast<BipolarArc*> (c))
        {
            const auto before = arc->getValue();
            arc->setValue (0.0f, true);
            return arc->getValue() != before;
        }
    }
    return false;
}

} // namespace orvel
