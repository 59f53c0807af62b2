/*
 * Draws a sample node's recording with the grain band, the position line and the grain count on
 * top. The frame clock calls uiFrame, which asks for a repaint while a node is set, and paint then
 * reads the parameters and the grain mask afresh, so nothing is cached here but the waveform
 * image. Everything horizontal is a proportion of the frame from getFrame, which keeps the band
 * and the line aligned with the audio. The node is borrowed: whoever calls setNode must pass null
 * before the node goes away.
 */
#include "ui/editors/samples/GranularWaveformDisplay.h"

#include "composition/nodes/samples/Granular.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <bit>

namespace orvel
{

namespace
{
constexpr int granularDisplayAccentType = 11;
} // namespace

GranularWaveformDisplay::GranularWaveformDisplay()
{
    setTitle ("Granular Waveform");
    setDescription ("Granular synthesis waveform display");
    UiFrameClock::Pump::instance().subscribe (this, framesPerSecond);
}

GranularWaveformDisplay::~GranularWaveformDisplay()
{
    UiFrameClock::Pump::instance().unsubscribe (this);
}

void GranularWaveformDisplay::setNode (Granular* node)
{
    granular = node;
    repaint();
}

juce::Rectangle<float> GranularWaveformDisplay::getFrame() const
{
    return getLocalBounds().toFloat().reduced (1.0f);
}

juce::Colour GranularWaveformDisplay::colourOr (int colourId, juce::Colour fallback) const
{
    // Looks for the colour on the component first, then in its look and feel, because findColour
    // on an id that neither one sets gives no usable colour.
    if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
        return findColour (colourId);
    return fallback;
}

juce::Range<float> GranularWaveformDisplay::getScatterBand() const
{
    // The negated comparison also turns away a NaN length, which a plain <= 0.0 test would let
    // through. The scatter test below works the same way.
    if (granular == nullptr || ! (granular->sample.thumbnail.getTotalLength() > 0.0))
        return {};
    const auto* position = granular->findParameter ("position");
    const auto* scatter = granular->findParameter ("scatter");
    if (scatter == nullptr)
        return {};
    const float s = scatter->getEffectiveValue();
    if (! (s > minimumDrawnScatter))
        return {};
    const float p = position != nullptr ? position->getEffectiveValue() : 0.0f;
    const auto f = getFrame();
    // The band is centred on the position and each end is clamped by itself, so it narrows at the
    // edges: position 0.9 with scatter 0.4 gives 0.7 to 1.0, not 0.7 to 1.1.
    const float a = juce::jlimit (0.0f, 1.0f, p - s / 2.0f), b = juce::jlimit (0.0f, 1.0f, p + s / 2.0f);
    return { f.getX() + a * f.getWidth(), f.getX() + b * f.getWidth() };
}

void GranularWaveformDisplay::paint (juce::Graphics& g)
{
    const auto f = getFrame();
    g.setColour (colourOr (OrvelLookAndFeel::fieldBackgroundColourId, findColour (juce::ResizableWindow::backgroundColourId)));
    g.fillRoundedRectangle (f, 4.0f);
    if (granular == nullptr)
        return;

    auto& thumbnail = granular->sample.thumbnail;
    const double seconds = thumbnail.getTotalLength();
    if (! (seconds > 0.0))
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        g.drawText ("No Audio Loaded", f, juce::Justification::centred, true);
        return;
    }

    // The image spans the whole recording, from 0 to its full length, so a parameter value of 0.25
    // lies a quarter of the way through the audio.
    waveImage.draw (g, thumbnail, f.toNearestInt(), 0.0, seconds, ThemePalette::getWaveformColour());

    const auto accent = ThemePalette::getNodeTypeColour (granularDisplayAccentType);
    const auto band = getScatterBand();
    if (! band.isEmpty())
    {
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (band.getStart(), f.getY(), band.getLength(), f.getHeight()));
    }
    if (const auto* position = granular->findParameter ("position"))
    {
        const float x = f.getX() + position->getEffectiveValue() * f.getWidth();
        g.setColour (accent.withAlpha (0.8f));
        g.fillRect (juce::Rectangle<float> (x - 1.0f, f.getY(), 2.0f, f.getHeight()));
    }

    // Each set bit counts as one sounding grain, so a mask of binary 1011 reads "3 active grains".
    const auto mask = activeGrainMask ? activeGrainMask() : std::uint64_t { 0 };
    g.setFont (getCachedFont (0, 11.0f));
    g.setColour (colourOr (OrvelLookAndFeel::secondaryTextColourId, findColour (juce::Label::textColourId).withAlpha (0.65f)));
    const auto text = f.reduced (12.0f);
    g.drawText (juce::String (std::popcount (mask)) + " active grains", text.withHeight (juce::jmin (18.0f, text.getHeight())),
                juce::Justification::topRight, true);
}

void GranularWaveformDisplay::uiFrame()
{
    // Without a node the picture stays the same, and setNode has already asked for the repaint
    // that clears it.
    if (granular != nullptr)
        repaint();
}

} // namespace orvel
