/*
 * Shows a component in a call-out at the anchor's UI scale, steering the box into the space above
 * its target.
 */
#include "ui/widgets/ScaledCallOutContent.h"

#include "ui/dialogs/UIScale.h"
#include "ui/main/commands/CmdClickResetListener.h"

#include <cmath>

namespace orvel
{

// The content must be non-null and already sized, as its size is read once here. With a scale of
// 1.5, a 300 x 176 content gets a 450 x 264 wrapper.
ScaledCallOutContent::ScaledCallOutContent (std::unique_ptr<juce::Component> contentToWrap, float scale)
    : content (std::move (contentToWrap)),
      contentWidth (content->getWidth()),
      contentHeight (content->getHeight())
{
    addAndMakeVisible (*content);
    content->setTransform (juce::AffineTransform::scale (scale));
    setSize (juce::roundToInt ((float) contentWidth * scale), juce::roundToInt ((float) contentHeight * scale));
}

void ScaledCallOutContent::resized()
{
    // These are unscaled units: the transform does the enlarging, so passing the wrapper's own
    // bounds would apply the scale twice.
    content->setBounds (0, 0, contentWidth, contentHeight);
}

juce::CallOutBox& launchScaledCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                       juce::Component& anchor)
{
    const float scale = getUIScale (&anchor);
    if (std::abs (scale - 1.0f) > 0.01f)
        content = std::make_unique<ScaledCallOutContent> (std::move (content), scale);

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, nullptr);
    CmdClickResetListener::attachTo (box);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
    {
        const auto user = display->userArea;
        const int top = user.getY();
        const int space = juce::jmax (0, area.getY() - top);
        // Offering just the strip above the target as the area to fit in keeps the box from
        // settling below it.
        if (space >= box.getHeight())
            box.updatePosition (area, { user.getX(), top, user.getWidth(), space });
    }
    return box;
}

} // namespace orvel
