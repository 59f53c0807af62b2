#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** Shows a dialog's content at a UI scale. Dialogs are top-level windows and do not inherit the
    main window's scale, so their content is wrapped in this component: the content keeps its
    own, unscaled size and layout, a uniform scale transform makes it fill the wrapper, and the
    wrapper is the content's size times the scale. The wrapper owns the content. */
class ScaledDialogContent : public juce::Component
{
public:
    ScaledDialogContent (std::unique_ptr<juce::Component> content, float scale);
    ~ScaledDialogContent() override;

    juce::Component& getContent() const noexcept { return *content; }
    float getScale() const noexcept { return scale; }

    /** Nothing to lay out: the transform places the content. */
    void resized() override {}

private:
    std::unique_ptr<juce::Component> content;
    float scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledDialogContent)
};

} // namespace orvel
