/*
 * Draws two level bars and their peak markers from the last accepted values. The setters pass each
 * pair through takeLevelPair, which filters out tiny changes and so decides whether a repaint is
 * needed. paint draws the box, splits it into two channels and hands each to paintChannel, which
 * maps linear gain to a bar length and colour through gainToProportion.
 */
#include "ui/widgets/LevelMeter.h"

#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/RoundedBoxFill.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr float meterCorner = 4.0f;

float finiteLevelOrZero (float level) noexcept
{
    return std::isfinite (level) ? level : 0.0f;
}

/** Takes a new pair of levels (a non-finite one as 0) when either moved by more than the
    threshold; true when it did. */
bool takeLevelPair (float& shownLeft, float& shownRight, float left, float right, float threshold) noexcept
{
    // Cleaned before comparing, because a stored NaN would make each later comparison on that
    // channel false.
    left = finiteLevelOrZero (left);
    right = finiteLevelOrZero (right);
    // The comparison is with the stored value, not the last one offered, so slow drifts still get
    // through: from 0.5, an offered 0.5008 is ignored but 0.5016 is taken. Both channels are
    // stored together even if only one moved.
    if (std::abs (left - shownLeft) > threshold || std::abs (right - shownRight) > threshold)
    {
        shownLeft = left;
        shownRight = right;
        return true;
    }
    return false;
}

// On the 60 dB scale, 0.9 is -6 dB and 0.7 is -18 dB; a value exactly on a limit takes the lower
// colour.
juce::Colour meterColourFor (float proportion)
{
    if (proportion > 0.9f)
        return ThemePalette::getMeterHighColour();
    if (proportion > 0.7f)
        return ThemePalette::getMeterMidColour();
    return ThemePalette::getMeterLowColour();
}
} // namespace

LevelMeter::LevelMeter (int orientationToUse) : orientation (orientationToUse)
{
    setInterceptsMouseClicks (false, false);
}

float LevelMeter::gainToProportion (float gain) noexcept
{
    // Also keeps zero and negative gains away from the logarithm.
    if (! std::isfinite (gain) || gain < 0.001f)
        return 0.0f;
    // A gain of 0.1 is -20 dB and gives 40 / 60 = 0.67; a gain of 2 is about +6 dB, gives 1.1 and
    // is limited to 1.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (gain) + 60.0f) / 60.0f);
}

void LevelMeter::setLevels (float left, float right)
{
    if (takeLevelPair (levelLeft, levelRight, left, right, changeThreshold))
        repaint();
}

void LevelMeter::setPeakLevels (float left, float right)
{
    if (takeLevelPair (peakLeft, peakRight, left, right, changeThreshold))
        repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ThemePalette::getFieldBackgroundColour());
    fillRoundedBox (g, getLocalBounds(), meterCorner);
    g.setColour (ThemePalette::getHairlineColour());
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                            std::max (0.0f, bounds.getHeight() - 1.0f), meterCorner, 1.0f);

    const int w = getWidth(), h = getHeight();
    if (orientation == vertical)
    {
        // With an odd width the right channel takes the spare pixel: 21 splits into 10 and 11.
        const int half = w / 2;
        paintChannel (g, juce::Rectangle<int> (0, 0, half, h).toFloat(), levelLeft, peakLeft, true);
        paintChannel (g, juce::Rectangle<int> (half, 0, w - half, h).toFloat(), levelRight, peakRight, false);
        // Drawn after both bars, because the dividing line covers the first pixel column of the
        // right channel.
        g.setColour (ThemePalette::getFieldBackgroundColour());
        g.fillRect (half, 0, 1, h);
    }
    else
    {
        const int half = h / 2;
        paintChannel (g, juce::Rectangle<int> (0, 0, w, half).toFloat(), levelLeft, peakLeft, true);
        paintChannel (g, juce::Rectangle<int> (0, half, w, h - half).toFloat(), levelRight, peakRight, false);
        g.setColour (ThemePalette::getFieldBackgroundColour());
        g.fillRect (0, half, w, 1);
    }
}

void LevelMeter::paintChannel (juce::Graphics& g, juce::Rectangle<float> area, float level, float peak, bool outerIsLowSide)
{
    // outerIsLowSide: the channel's outer edge is the meter's left (vertical) or top (horizontal).
    const float p = gainToProportion (level);
    if (orientation == vertical)
    {
        const float barHeight = p * area.getHeight();
        if (barHeight > 0.0f)
        {
            // Only corners on the meter's outer edge are rounded, and those at the moving end only
            // once the bar is within a pixel of full length. In a 100 pixel high channel that
            // starts at 99; below it the top stays square.
            const bool full = barHeight >= area.getHeight() - 1.0f;
            juce::Path bar;
            bar.addRoundedRectangle (area.getX(), area.getBottom() - barHeight, area.getWidth(), barHeight, meterCorner, meterCorner,
                                     full && outerIsLowSide, full && ! outerIsLowSide, outerIsLowSide, ! outerIsLowSide);
            // The whole bar takes the single colour of its current level.
            g.setColour (meterColourFor (p));
            g.fillPath (bar);
        }
    }
    else
    {
        const float barWidth = p * area.getWidth();
        if (barWidth > 0.0f)
        {
            const bool full = barWidth >= area.getWidth() - 1.0f;
            juce::Path bar;
            bar.addRoundedRectangle (area.getX(), area.getY(), barWidth, area.getHeight(), meterCorner, meterCorner,
                                     outerIsLowSide, full && outerIsLowSide, ! outerIsLowSide, full && ! outerIsLowSide);
            g.setColour (meterColourFor (p));
            g.fillPath (bar);
        }
    }

    // The threshold lies a third of the way up the scale, so no marker appears lower than that.
    if (peak > peakMarkerThreshold)
    {
        const float q = gainToProportion (peak);
        g.setColour (meterColourFor (q).brighter (0.4f));
        if (orientation == vertical)
            g.fillRect (juce::Rectangle<float> (area.getX(), area.getY() + (float) (int) ((1.0f - q) * area.getHeight()), area.getWidth(), 2.0f));
        else
            g.fillRect (juce::Rectangle<float> (area.getX() + (float) (int) (q * area.getWidth()), area.getY(), 2.0f, area.getHeight()));
    }
}

} // namespace orvel
