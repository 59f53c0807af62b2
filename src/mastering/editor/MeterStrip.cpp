/*
 * Turns the latest meter snapshot into three columns of text and paints them side by side.
 * columns() makes every decision about wording and colour from the public members, and paint()
 * only places the result, so a changed snapshot shows at the next repaint.
 */
#include "mastering/editor/MeterStrip.h"

#include "mastering/editor/EditorLook.h"

#include <cmath>

namespace orvel::mastering
{
namespace
{
constexpr int meterMaximizerModule = 6;

// One decimal for a usable level: -14.26 reads "-14.3", while -90 itself already reads "-".
juce::String meterLevelText (float value)
{
    return std::isfinite (value) && value > -90.0f ? juce::String (value, 1) : juce::String ("-");
}
} // namespace

std::array<MeterStrip::Column, 3> MeterStrip::columns() const
{
    std::array<Column, 3> c;
    c[0].title = paused ? "METERS PAUSED" : "SHORT LUFS";
    c[0].value = paused ? juce::String ("-") : meterLevelText (snapshot.shortTermLufs);

    c[1].title = "TRUE PEAK";
    c[1].value = paused ? juce::String ("-") : meterLevelText (snapshot.truePeakDb);
    if (! paused && std::isfinite (snapshot.truePeakDb) && snapshot.truePeakDb > 0.0f)
        c[1].valueColour = juce::Colours::orangered;

    // Limiting has no -90 floor, unlike the two levels, because 0.0 and small values are ordinary
    // readings here.
    const float limiting = snapshot.moduleGainReductionDb[meterMaximizerModule];
    c[2].title = "LIMITING";
    c[2].value = paused || ! std::isfinite (limiting) ? juce::String ("-") : juce::String (limiting, 1);
    return c;
}

void MeterStrip::paint (juce::Graphics& g)
{
    const auto text = editorLook::labelText (*this);
    const auto bounds = getLocalBounds().toFloat();
    const float columnWidth = bounds.getWidth() / 3.0f;
    const auto shown = columns();

    for (int i = 0; i < 3; ++i)
    {
        auto inner = juce::Rectangle<float> (bounds.getX() + columnWidth * (float) i, bounds.getY(), columnWidth, bounds.getHeight())
                         .reduced (4.0f, 1.0f);
        // Less than 8 pixels of column width or 2 of height leaves nothing after the inset.
        if (inner.isEmpty())
            continue;
        // The title takes up to 15 pixels from the top, and the value gets what remains in inner.
        const auto title = inner.removeFromTop (std::min (15.0f, inner.getHeight()));

        g.setFont (editorLook::font (false, 10.0f));
        g.setColour (text.withMultipliedAlpha (0.65f));
        g.drawText (shown[(size_t) i].title, title, juce::Justification::centred, true);

        g.setFont (editorLook::font (true, 18.0f));
        g.setColour (shown[(size_t) i].valueColour.value_or (text));
        g.drawText (shown[(size_t) i].value, inner, juce::Justification::centredTop, true);
    }

    g.setColour (editorLook::accent (*this).withMultipliedAlpha (0.2f));
    g.fillRect (0.0f, bounds.getBottom() - 1.0f, bounds.getWidth(), 1.0f);
}

} // namespace orvel::mastering
