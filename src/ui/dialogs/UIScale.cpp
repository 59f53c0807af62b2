/*
 * Looks up the nearest scale on a component's parent chain and wraps dialog content when its scale
 * calls for it.
 */
#include "ui/dialogs/UIScale.h"

#include "ui/dialogs/ScaledDialogContent.h"

#include <cmath>

namespace orvel
{

float getUIScale (const juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (const auto* value = c->getProperties().getVarPointer (uiScaleProperty))
            return (float) static_cast<double> (*value);

    return defaultUIScale;
}

std::unique_ptr<juce::Component> wrapForUIScale (std::unique_ptr<juce::Component> content, float scale)
{
    // A scale of 1.005 returns the content as it is; 1.25 wraps it.
    if (std::abs (scale - 1.0f) > 0.01f)
        return std::make_unique<ScaledDialogContent> (std::move (content), scale);
    return content;
}

} // namespace orvel
