/*
 * Draws the step values as bars around a centre line and turns mouse positions back into step
 * values. Press and drag share setStepAt(), which reverses the mapping of paint(): x picks the
 * step, y gives the value. The source is held by raw pointer, so each path that reads or writes it
 * asks alive() first.
 */
#include "ui/modulation/cards/StepSeqGrid.h"

#include "composition/modulation/StepSequencerSource.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <utility>

namespace orvel::sourceCardKinds
{

StepSeqGrid::StepSeqGrid (StepSequencerSource* s, std::function<bool()> sourceIsAlive)
    : source (s), alive (std::move (sourceIsAlive))
{
    startTimerHz (20);
}

StepSeqGrid::~StepSeqGrid() { stopTimer(); }

void StepSeqGrid::timerCallback()
{
    if (! alive())
        return;
    const int step = source->getCurrentStep();
    if (step != lastShownStep)
    {
        lastShownStep = step;
        repaint();
    }
}

void StepSeqGrid::mouseDown (const juce::MouseEvent& e) { setStepAt (e.position); }
void StepSeqGrid::mouseDrag (const juce::MouseEvent& e) { setStepAt (e.position); }

void StepSeqGrid::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float c = y + h * 0.5f;
    const auto outline = ThemePalette::getModulationOutlineColour();

    g.setColour (ThemePalette::getModulationPanelBackgroundColour().withAlpha (0.7f));
    g.fillRoundedRectangle (bounds, 4.0f);

    // A source that is gone counts as zero steps, which leaves just the background and outline.
    const int n = alive() ? source->getNumSteps() : 0;
    if (n > 0)
    {
        g.setColour (outline.withAlpha (0.5f));
        g.drawHorizontalLine ((int) c, x, x + w);

        const float u = w / (float) n;
        const int current = source->getCurrentStep();
        for (int i = 0; i < n; ++i)
        {
            const float v = juce::jlimit (-1.0f, 1.0f, source->getStepValue (i));
            // At height 80 a full bar is 36 pixels, and a value of -0.5 gives 18, hanging down
            // from the centre. The fill below adds 2, so a step at zero still shows as a sliver.
            const float b = std::abs (v) * (h * 0.5f - 4.0f);
            const float top = v >= 0.0f ? c - b : c;
            g.setColour (i == current ? colour : colour.withAlpha (0.6f));
            g.fillRoundedRectangle (x + (float) i * u + 1.0f, top, u - 2.0f, b + 2.0f, 1.5f);
            if (i >= 1)
            {
                g.setColour (outline.withAlpha (0.3f));
                g.drawVerticalLine ((int) (x + (float) i * u), y + 2.0f, y + h - 2.0f);
            }
        }
    }

    g.setColour (outline.withAlpha (0.4f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 4.0f, 1.0f);
}

void StepSeqGrid::setStepAt (juce::Point<float> p)
{
    if (! alive())
        return;
    const int n = source->getNumSteps();
    if (n <= 0 || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A drag can leave the component, so the index is clamped to the first or last step. With 8
    // steps over 160 pixels, x = 50 gives 2.5 and so step 2.
    const int index = juce::jlimit (0, n - 1, (int) ((float) n * (p.x / (float) getWidth())));
    const float centre = (float) (getHeight() / 2);
    // At height 80, y = 20 gives (40 - 20) / 40 = 0.5; positions above or below the grid stop at 1
    // or -1.
    const float value = juce::jlimit (-1.0f, 1.0f, (centre - p.y) / (0.5f * (float) getHeight()));
    source->setStepValue (index, value);
    repaint();
}

} // namespace orvel::sourceCardKinds
