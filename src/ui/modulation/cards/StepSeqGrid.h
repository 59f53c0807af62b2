#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{
class StepSequencerSource;
} // namespace orvel

namespace orvel::sourceCardKinds
{

/** The bar editor of the step values. It polls the played step at 20 Hz and repaints only when
    it changed; a press or drag sets the step under the mouse from the height. */
class StepSeqGrid : public juce::Component,
                    public juce::Timer
{
public:
    StepSeqGrid (StepSequencerSource* s, std::function<bool()> sourceIsAlive);
    ~StepSeqGrid() override;

    void timerCallback() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    juce::Colour colour { juce::Colours::grey };

    void paint (juce::Graphics& g) override;

private:
    void setStepAt (juce::Point<float> p);

    StepSequencerSource* const source;
    const std::function<bool()> alive;
    int lastShownStep = -1;
};

} // namespace orvel::sourceCardKinds
