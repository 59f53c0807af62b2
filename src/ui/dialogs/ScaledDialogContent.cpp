/*
 * Wraps a component under a scale transform and takes its scaled size.
 */
#include "ui/dialogs/ScaledDialogContent.h"

namespace orvel
{

ScaledDialogContent::ScaledDialogContent (std::unique_ptr<juce::Component> wrapped, float s)
    : content (std::move (wrapped)), scale (s)
{
    jassert (content != nullptr);
    addAndMakeVisible (*content);
    content->setTransform (juce::AffineTransform::scale (scale));
    // The content must already be sized; fractions are cut: 455 at 1.5 gives 682.
    setSize ((int) ((float) content->getWidth() * scale), (int) ((float) content->getHeight() * scale));
}

ScaledDialogContent::~ScaledDialogContent()
{
    removeChildComponent (content.get());
}

} // namespace orvel
