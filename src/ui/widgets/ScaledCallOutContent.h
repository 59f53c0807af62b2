#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{

/** Holds call-out content drawn at a UI scale: the content keeps its own size and is scaled by
    a transform; this wrapper takes the scaled size. Destroying the wrapper destroys the content. */
class ScaledCallOutContent : public juce::Component
{
public:
    ScaledCallOutContent (std::unique_ptr<juce::Component> contentToWrap, float scale);

    juce::Component* getContent() const noexcept { return content.get(); }
    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    int contentWidth, contentHeight;
};

/** Shows content in an asynchronous call-out box pointing at an area (screen coordinates),
    wrapped in a ScaledCallOutContent when the anchor's UI scale differs from 1 by more than
    0.01. The box opens above the area when it fits there. The box owns the content. */
juce::CallOutBox& launchScaledCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                       juce::Component& anchor);

} // namespace orvel
