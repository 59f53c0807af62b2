#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** The application-wide UI scale (0.5 to 2), 1 at start; the main component writes its
    clamped scale here whenever the user changes it. Message thread. */
inline float defaultUIScale = 1.0f;

/** The component property that holds a UI scale on a component (a number). */
inline const juce::Identifier uiScaleProperty { "orvelUIScale" };

/** The UI scale for a component: the value of uiScaleProperty on the component or its
    nearest parent carrying it, else defaultUIScale (also when no component is given). */
float getUIScale (const juce::Component* component);

/** The scaling rule of every dialog: content shown at a scale that differs from 1 by more than
    0.01 is wrapped in a ScaledDialogContent; otherwise the content is returned unchanged. */
std::unique_ptr<juce::Component> wrapForUIScale (std::unique_ptr<juce::Component> content, float scale);

} // namespace orvel
