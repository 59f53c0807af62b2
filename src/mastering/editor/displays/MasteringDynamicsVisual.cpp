/*
 * Draws compressor settings and live reduction as a plot with cards below it, and turns mouse
 * gestures on either into edited settings. The setters convert incoming state, meter and spectrum
 * data into cached, bounded values and request a repaint; painting only reads those caches. Layout
 * is not stored: drawing and hit testing both derive it from the current bounds, so they agree
 * after a resize. Edits are written straight into the local settings, then sanitised and handed
 * out by commitEdit(). A press has to come before a drag, because it records the target and the
 * starting value that the drag works from.
 */
#include "mastering/editor/displays/MasteringDynamicsVisual.h"

#include "mastering/editor/EditorLook.h"
#include "mastering/editor/displays/MasteringBandColours.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace orvel::mastering
{
namespace
{
juce::Font dynamicsFont (float height)
{
    return editorLook::font (false, height);
}

// Replaces NaN and infinities before a value becomes a path coordinate.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

MasteringDynamicsVisual::MasteringDynamicsVisual()
{
    setTooltip ("Drag a band to adjust its threshold. Drag a divider to move a crossover. Drag the ratio strip below a curve "
                "to change its ratio. Shift gives fine control.");
    // An opaque component has to cover its whole area, which paint() does with fillAll() before
    // its early return for small sizes.
    setOpaque (true);
}

void MasteringDynamicsVisual::setState (const MasteringState& state)
{
    // The comparison has to come before settings is overwritten. After a change of form the stored
    // band reductions no longer count, so the multiband columns show no reading until setMeters()
    // runs again.
    if (state.multiband != settings.multiband)
        metersValid = false;
    settings = sanitize (state);
    // Uses the new form's band count: going from multiband with band 2 focused to broadband moves
    // the focus to 0.
    focusedBand = std::clamp (focusedBand, 0, settings.multiband ? 3 : 0);
    repaint();
}

void MasteringDynamicsVisual::setMeters (const MeterSnapshot& newMeters)
{
    meters = newMeters;
    for (size_t k = 0; k < bandReductionDb.size(); ++k)
    {
        // The meters carry reduction as negative gain, so the sign is flipped here: -3.5 becomes
        // 3.5. Positive gain ends up as 0 and a non-finite reading counts as no reduction.
        const float v = -meters.dynamicsGainReductionDb[k];
        bandReductionDb[k] = std::isfinite (v) ? std::clamp (v, 0.0f, 60.0f) : 0.0f;
    }
    metersValid = true;
    repaint();
}

void MasteringDynamicsVisual::setSnapshot (const MasteringVisualSnapshot& snapshot)
{
    // The rate only feeds the detector curve, which divides by it, so zero, negative or non-finite
    // rates fall back to 48 kHz.
    displaySampleRate = std::isfinite (snapshot.sampleRate) && snapshot.sampleRate > 0.0 ? snapshot.sampleRate : 48000.0;
    if (snapshot.valid)
    {
        for (size_t k = 0; k < spectrumLevels.size(); ++k)
        {
            // Maps -90..0 dB to 0..1, so -45 dB gives 0.5. This span is wider than the plot's 60
            // dB level grid, so the spectrum's height can't be read against the dB labels. Minus
            // infinity and NaN become 0.
            const float v = (snapshot.inputSpectrumDb[k] + 90.0f) / 90.0f;
            spectrumLevels[k] = std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
        }
        spectrumCount = 128;
    }
    else
        spectrumCount = 0;
    repaint();
}

// Sets the focus from the owner's side without calling onBandSelected, so an owner that answers
// that callback by calling this does not start a loop. Negative bands become 0 and bands above 3
// become 3.
void MasteringDynamicsVisual::setFocusedBand (int band)
{
    focusedBand = band < 0 || ! settings.multiband ? 0 : std::min (band, 3);
    repaint();
}

bool MasteringDynamicsVisual::isActive() const noexcept
{
    return ! settings.globalBypassed && settings.enabled[moduleDynamics];
}

// In broadband form each index yields the glue compressor, so callers can loop over numColumns()
// without treating the two forms separately. In multiband form the index is clamped to 0..3.
const DynamicsBand& MasteringDynamicsVisual::compressor (int band) const noexcept
{
    return settings.multiband ? settings.dynamicsBands[(size_t) std::clamp (band, 0, 3)] : settings.glue;
}

DynamicsBand& MasteringDynamicsVisual::compressorToEdit (int band) noexcept
{
    return settings.multiband ? settings.dynamicsBands[(size_t) std::clamp (band, 0, 3)] : settings.glue;
}

//==============================================================================
MasteringDynamicsVisual::Geometry MasteringDynamicsVisual::Geometry::forBounds (juce::Rectangle<int> bounds) noexcept
{
    Geometry geo;
    const float h = (float) std::max (bounds.getHeight(), 0);
    const float header = std::min (h, 29.0f);
    const float rest = h - header;
    geo.componentHeight = (float) bounds.getHeight();
    geo.stripHeight = std::clamp (0.36f * geo.componentHeight, 85.0f, 135.0f);
    geo.left = (float) bounds.getX() + 12.0f;
    geo.top = (float) bounds.getY() + header;
    geo.width = (float) std::max (bounds.getWidth() - 24, 0);
    geo.plotHeight = std::max (rest - std::min (rest, geo.stripHeight), 1.0f);
    geo.bottom = geo.top + geo.plotHeight;
    return geo;
}

float MasteringDynamicsVisual::Geometry::xOfFrequency (float hz) const noexcept
{
    // Logarithmic axis over three decades: 20 Hz gives 0, 200 Hz a third and 20 kHz 1. Values
    // below 20 Hz and NaN land on the left edge, values above 20 kHz on the right. mouseDrag()
    // holds the inverse of this formula, so the two have to change together.
    const float r = hz < 20.0f || std::isnan (hz) ? 0.0f : std::log (std::min (hz, 20000.0f) / 20.0f) / std::log (1000.0f);
    return left + r * width;
}

float MasteringDynamicsVisual::Geometry::yOfLevel (float db) const noexcept
{
    // 0 dB is the top and -60 dB the bottom, so -18 dB lies 0.3 of the way down. The result is not
    // limited to the plot.
    return top + db / -60.0f * plotHeight;
}

juce::Rectangle<float> MasteringDynamicsVisual::Geometry::card (int k, int n) const noexcept
{
    // Each card gets an equal share of the width, less 3 px on either side, so cards do not line
    // up with the unequal band columns above them. The 24 px offset leaves room for the frequency
    // labels.
    const float share = width / (float) n;
    return { left + (float) k * share + 3.0f, bottom + 24.0f, share - 6.0f, std::max (componentHeight - bottom - 32.0f, 1.0f) };
}

juce::Rectangle<float> MasteringDynamicsVisual::bandArea (int band) const noexcept
{
    const auto geo = geometry();
    if (! settings.multiband)
        return { geo.left, geo.top, geo.width, geo.plotHeight };
    // Band k runs from crossover k - 1 to crossover k, and the outer bands end at the plot's
    // edges. Neighbours share an edge, so a moved crossover resizes both.
    const int k = std::clamp (band, 0, 3);
    const float x1 = k == 0 ? geo.left : geo.xOfFrequency (settings.dynamicsCrossover[(size_t) k - 1]);
    const float x2 = k == 3 ? geo.left + geo.width : geo.xOfFrequency (settings.dynamicsCrossover[(size_t) k]);
    return { x1, geo.top, x2 - x1, geo.plotHeight };
}

int MasteringDynamicsVisual::crossoverAt (float x) const noexcept
{
    if (! settings.multiband)
        return -1;
    const auto geo = geometry();
    // When two dividers are both within reach, the lower one wins because the search stops at the
    // first match.
    for (int j = 0; j < 3; ++j)
        if (std::abs (x - geo.xOfFrequency (settings.dynamicsCrossover[(size_t) j])) < 8.0f)
            return j;
    return -1;
}

// Adds the gain change to the input in three zones: none below the knee, a quadratic inside it and
// a straight line above. With threshold -20, ratio 4 and knee 6, the slope is -0.75. An input of
// -20 gives -0.75 * 3 * 3 / 12 = -0.56 dB, and at -17 both formulas give -2.25, so the curve has
// no step. A knee of 0 skips the division.
float MasteringDynamicsVisual::transferCurve (const DynamicsBand& c, float input) noexcept
{
    const float d = input - c.threshold;
    const float slope = 1.0f / c.ratio - 1.0f;
    float g = 0.0f;
    if (d > c.knee / 2.0f)
        g = d * slope;
    else if (c.knee > 0.0f && d > -c.knee / 2.0f)
        g = slope * (d + c.knee / 2.0f) * (d + c.knee / 2.0f) / (2.0f * c.knee);
    // The cap limits the reduction alone; makeup is added afterwards and is not affected by it.
    g = std::max (g, -c.range);
    return input + g + c.makeup;
}

// Computes second-order Butterworth high-pass coefficients, normalised by a0, and evaluates the
// transfer function on the unit circle at hz. The response is about -3 dB at the cutoff. The
// cutoff is held to 0.45 and the frequency to 0.499 of the sample rate, so both stay below Nyquist
// at low rates.
double MasteringDynamicsVisual::detectorResponseDb (float cutoffHz, double fs, double hz) noexcept
{
    const double fc = std::clamp ((double) cutoffHz, 10.0, 0.45 * fs);
    const double w0 = juce::MathConstants<double>::twoPi * fc / fs;
    const double alpha = std::sin (w0) / std::sqrt (2.0);
    const double cw = std::cos (w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    const double w = juce::MathConstants<double>::twoPi * std::min (hz, 0.499 * fs) / fs;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    // The floor keeps log10 away from zero, as at 0 Hz, and limits the result to -120 dB.
    return 20.0 * std::log10 (std::max (std::abs (h), 0.000001));
}

float MasteringDynamicsVisual::headerReductionDb() const noexcept
{
    const float entry = meters.moduleGainReductionDb[moduleDynamics];
    return isActive() && std::isfinite (entry) ? std::max (0.0f, -entry) : 0.0f;
}

// Broadband form has a single compressor, so its column shows the same module figure as the
// header. In multiband form, -1 means that no meters have arrived since the form last changed,
// which is different from a measured 0; paintColumn() then leaves out the bar and writes a dash.
float MasteringDynamicsVisual::columnReductionDb (int band) const noexcept
{
    if (! settings.multiband)
        return headerReductionDb();
    if (! metersValid)
        return -1.0f;
    return isActive() ? bandReductionDb[(size_t) std::clamp (band, 0, 3)] : 0.0f;
}

//==============================================================================
bool MasteringDynamicsVisual::canDrawPlot() const noexcept
{
    return getWidth() >= 180 && getHeight() >= 180;
}

void MasteringDynamicsVisual::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    const auto text = findColour (juce::Label::textColourId);
    const auto dim = text.withMultipliedAlpha (0.55f);
    g.fillAll (background);
    if (! canDrawPlot())
        return;

    // From here on the drawing order matters: band tints, grid, spectrum and detector curve lie
    // beneath the columns, and the crossover handles come last so that column fills don't cover
    // them.
    const auto geo = geometry();
    const bool active = isActive();
    const int w = getWidth();

    g.setFont (dynamicsFont (11.0f));
    g.setColour (text);
    g.drawText (settings.multiband ? "MULTIBAND DYNAMICS" : "BROADBAND GLUE", juce::Rectangle<int> (12, 5, w / 2, 19),
                juce::Justification::centredLeft, true);
    const juce::Rectangle<int> headerRight (w / 2, 5, w / 2 - 12, 19);
    if (active)
    {
        g.setColour (masteringBandColour (0));
        g.drawText ("REDUCTION  " + juce::String (headerReductionDb(), 1) + " dB", headerRight, juce::Justification::centredRight, true);
    }
    else
    {
        g.setColour (dim);
        g.drawText ("DYNAMICS BYPASSED", headerRight, juce::Justification::centredRight, true);
    }

    const int columns = numColumns();
    for (int k = 0; k < columns; ++k)
    {
        g.setColour (masteringBandColour (k).withAlpha (k == focusedBand ? 0.13f : 0.06f));
        g.fillRect (bandArea (k));
    }

    g.setFont (dynamicsFont (9.0f));
    for (const float share : { 0.8f, 0.6f, 0.4f, 0.2f, 0.0f })
    {
        const float y = std::round (geo.top + share * geo.plotHeight);
        g.setColour (text.withAlpha (0.16f));
        g.drawHorizontalLine ((int) y, geo.left, geo.left + geo.width);
        g.setColour (dim);
        g.drawText (juce::String (juce::roundToInt (share * -60.0f)), juce::Rectangle<float> (geo.left + 3.0f, y + 2.0f, 28.0f, 12.0f),
                    juce::Justification::topLeft, true);
    }
    for (const float hz : { 20.0f, 100.0f, 1000.0f, 10000.0f, 20000.0f })
    {
        const float x = std::round (geo.xOfFrequency (hz));
        g.setColour (text.withAlpha (0.15f));
        g.drawVerticalLine ((int) x, geo.top, geo.bottom);
        g.setColour (dim);
        g.drawText (masteringFrequencyLabel (hz),
                    juce::Rectangle<float> (std::max (geo.left, std::min (x - 17.0f, geo.left + geo.width - 35.0f)), geo.bottom + 3.0f, 35.0f, 15.0f),
                    juce::Justification::centred, true);
    }

    if (spectrumCount > 1)
    {
        juce::Path path;
        path.startNewSubPath (geo.left, geo.bottom);
        // Points are spaced evenly in x, so each step covers the same frequency ratio on the
        // logarithmic axis.
        for (int k = 0; k < spectrumCount; ++k)
            path.lineTo (geo.left + (float) k / (float) (spectrumCount - 1) * geo.width,
                         geo.bottom - spectrumLevels[(size_t) k] * geo.plotHeight);
        g.setColour (text.withAlpha (0.28f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
        // The path is closed only after the outline has been stroked; otherwise the line would
        // also run along the bottom and right edges.
        path.lineTo (geo.left + geo.width, geo.bottom);
        path.closeSubPath();
        g.setColour (text.withAlpha (0.035f));
        g.fillPath (path);
    }

    // The detector filter is shown for the glue compressor only, and a cutoff of 0 means there is
    // no curve to draw.
    if (! settings.multiband && settings.detectorHP > 0.0f)
    {
        juce::Path curve;
        for (int p = 0; p <= 160; ++p)
        {
            // Steps evenly along the logarithmic axis: p = 0 is 20 Hz, p = 80 about 632 Hz and p =
            // 160 is 20 kHz.
            const double hz = 20.0 * std::pow (1000.0, p / 160.0);
            const double level = detectorResponseDb (settings.detectorHP, displaySampleRate, hz);
            // Places the response on the plot's 60 dB scale: -12 dB gives 0.2 from the top, and
            // anything under -60 dB stays on the bottom edge.
            const float v = level < -60.0 ? 1.0f : (float) std::min (level, 0.0) / -60.0f;
            const juce::Point<float> point (geo.xOfFrequency ((float) hz), geo.top + v * geo.plotHeight);
            if (p == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (dim);
        g.strokePath (curve, juce::PathStrokeType (1.0f));
        g.setFont (dynamicsFont (9.0f));
        // On a short plot the lowest level label reaches down to this line: the text then starts
        // right of the level labels' column.
        const juce::Rectangle<float> lowestLevelLabel (geo.left + 3.0f, std::round (geo.top + 0.8f * geo.plotHeight) + 2.0f, 28.0f, 12.0f);
        juce::Rectangle<float> label (geo.left + 8.0f, geo.bottom - 17.0f, 150.0f, 17.0f);
        if (label.intersects (lowestLevelLabel))
            label.setX (lowestLevelLabel.getRight() + 6.0f);
        g.drawText ("DETECTOR HP " + masteringFrequencyLabel (settings.detectorHP) + " Hz", label, juce::Justification::centredLeft, true);
    }

    for (int k = 0; k < columns; ++k)
        paintColumn (g, geo, k, text, dim, active);

    if (settings.multiband)
    {
        for (int j = 0; j < 3; ++j)
        {
            const float hz = settings.dynamicsCrossover[(size_t) j];
            const float x = geo.xOfFrequency (hz);
            g.setColour (text.withAlpha (dragMode == dragCrossover && dragIndex == j ? 1.0f : 0.55f));
            g.drawLine (x, geo.top, x, geo.bottom, 1.0f);
            g.fillRoundedRectangle (x - 4.0f, geo.top + geo.plotHeight / 2.0f - 12.0f, 8.0f, 24.0f, 3.0f);
            const juce::Rectangle<float> plate (x - 24.0f, geo.bottom - 18.0f, 48.0f, 16.0f);
            g.setColour (background);
            g.fillRoundedRectangle (plate, 3.0f);
            g.setFont (dynamicsFont (10.0f));
            g.setColour (text);
            g.drawText (masteringFrequencyLabel (hz), plate, juce::Justification::centred, true);
        }
    }
}

void MasteringDynamicsVisual::paintColumn (juce::Graphics& g, const Geometry& geo, int k, juce::Colour text, juce::Colour dim, bool active)
{
    const auto& c = compressor (k);
    const auto colour = masteringBandColour (k);
    const auto area = bandArea (k);
    const float ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();
    const float yT = geo.yOfLevel (c.threshold);
    const float fillAlpha = active ? 0.15f : 0.055f, lineAlpha = active ? 0.95f : 0.45f;
    const bool focused = k == focusedBand;

    g.setColour (colour.withAlpha (fillAlpha));
    // Shades the levels above the threshold, from the plot's top down to the line. A threshold of
    // 0 dB leaves nothing to shade.
    g.fillRect (juce::Rectangle<float> (ax + 1.0f, ay, std::max (aw - 2.0f, 0.0f), std::max (yT - ay, 0.0f)));

    g.setColour (colour.withAlpha (lineAlpha));
    g.drawLine (ax + 2.0f, yT, ax + aw - 2.0f, yT, focused ? 2.0f : 1.0f);
    g.fillEllipse (ax + aw / 2.0f - 4.0f, yT - 4.0f, 8.0f, 8.0f);
    if (aw > 42.0f)
    {
        g.setFont (dynamicsFont (11.0f));
        g.drawText (juce::String (c.threshold, 1) + " dB",
                    juce::Rectangle<float> (ax + 4.0f, juce::jlimit (ay + 15.0f, std::max (ay + 15.0f, ay + ah - 17.0f), yT + 4.0f), aw - 8.0f, 15.0f),
                    juce::Justification::centred, true);
        g.setFont (dynamicsFont (9.0f));
        g.drawText (settings.multiband ? masteringBandName (k) : "GLUE",
                    juce::Rectangle<float> (ax + 4.0f, ay + 4.0f, aw - 8.0f, std::min (15.0f, std::max (ah - 8.0f, 0.0f))),
                    juce::Justification::centred, true);
    }

    const float reduction = columnReductionDb (k);
    if (reduction >= 0.0f && aw > 22.0f)
    {
        // The bar is full when the reduction reaches the cap. Caps under 6 dB are still drawn on a
        // 6 dB scale: 3 dB with a cap of 12 fills a quarter, 2 dB with a cap of 2 fills a third.
        // This also avoids dividing by a cap of 0.
        const float q = std::clamp (reduction / std::max (c.range, 6.0f), 0.0f, 1.0f);
        const float trackHeight = std::max (ah - 16.0f, 0.0f);
        g.setColour (colour.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float> (ax + aw - 9.0f, ay + 8.0f, 4.0f, trackHeight));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (ax + aw - 9.0f, ay + 8.0f, 4.0f, q * trackHeight));
    }

    // The card below the plot.
    const auto card = geo.card (k, numColumns());
    const float cx = card.getX(), cy = card.getY(), cw = card.getWidth(), ch = card.getHeight();
    g.setColour (colour.withAlpha (focused ? 0.095f : 0.035f));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (colour.withAlpha (focused ? 0.7f : 0.15f));
    g.drawRoundedRectangle (card, 4.0f, 1.0f);

    const float bx = cx + 7.0f, by = cy + 5.0f;
    const float bw = std::min (0.64f * std::max (cw - 14.0f, 0.0f), 180.0f);
    // The last 24 px are kept free for the ratio strip at the card's foot.
    const float bh = std::max (std::max (ch - 10.0f, 0.0f) - 24.0f, 0.0f);
    const float bx2 = bx + bw, by2 = by + bh;
    const auto boxX = [&] (float input) { return bx + (input + 60.0f) / 60.0f * bw; };
    // The output axis covers -60 to +12 dB, 72 dB in all, so that makeup gain has headroom, while
    // the input axis ends at 0 dB. That is why the unity line below stops at 60/72 of the height.
    const auto boxY = [&] (float output) { return output < -60.0f ? by2 : by2 - (std::min (output, 12.0f) + 60.0f) / 72.0f * bh; };
    g.setColour (text.withAlpha (0.24f));
    g.drawLine (bx, by2, bx2, by2 - 60.0f / 72.0f * bh, 1.0f);
    g.drawRect (juce::Rectangle<float> (bx, by, bw, bh), 0.5f);
    juce::Path curve;
    for (int s = 0; s <= 100; ++s)
    {
        const float input = -60.0f + 0.6f * (float) s;
        const juce::Point<float> p (boxX (input), boxY (transferCurve (c, input)));
        if (s == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.8f));

    const float tx = bx2 + 9.0f, ty = cy + 4.0f;
    const float tw = std::max (std::max (cx + cw - bx2 - 7.0f, 0.0f) - 4.0f, 0.0f);
    const float hb = std::max (std::max (ch - 25.0f, 0.0f) - 8.0f, 0.0f);
    // The two text rows take their height first and the envelope gets what remains. A 103 px card
    // has hb = 70, giving 16, 13 and 41; a 53 px card has hb = 20, giving 16, 4 and 0, so the
    // envelope is left out.
    const float h1 = std::min (hb, 16.0f), h2 = std::min (hb - h1, 13.0f);
    g.setFont (dynamicsFont (10.0f));
    g.drawText ("GR " + (reduction >= 0.0f ? juce::String (reduction, 1) : juce::String ("-")),
                juce::Rectangle<float> (tx, ty, tw, h1), juce::Justification::centredLeft, true);
    g.setColour (dim);
    g.drawText ("Cap " + juce::String (c.range, 1), juce::Rectangle<float> (tx, ty + h1, tw, h2), juce::Justification::topLeft, true);

    const float hr = hb - h1 - h2;
    if (hr >= 18.0f && tw >= 28.0f)
    {
        const float ay2 = ty + h1 + h2, gh = std::max (hr - 10.0f, 0.0f);
        // Outlines the test signal: on for the first 250 ms, a quarter of the one-second width,
        // then off.
        g.setColour (colour.withAlpha (0.35f));
        g.drawLine (tx, ay2, tx + 0.25f * tw, ay2, 0.6f);
        g.drawLine (tx + 0.25f * tw, ay2, tx + 0.25f * tw, ay2 + gh, 0.6f);
        juce::Path envelope;
        // The level reached when the signal stops. Release decays from here rather than from 1, so
        // the curve stays continuous when the attack is too slow to finish: an attack of 250 ms
        // only reaches 0.63.
        const float peak = 1.0f - std::exp (-250.0f / c.attack);
        for (int s = 0; s <= 100; ++s)
        {
            const float t = 10.0f * (float) s;
            const float e = t <= 250.0f ? 1.0f - std::exp (-t / c.attack) : peak * std::exp (-(t - 250.0f) / c.release);
            // An attack of 0 makes the first point 0/0, which finiteOr() turns into 0.
            const juce::Point<float> p (tx + (float) s / 100.0f * tw, ay2 + gh - finiteOr (e, 0.0f) * gh);
            if (s == 0)
                envelope.startNewSubPath (p);
            else
                envelope.lineTo (p);
        }
        g.setColour (colour);
        g.strokePath (envelope, juce::PathStrokeType (1.2f));
        g.setFont (dynamicsFont (8.0f));
        g.setColour (dim);
        g.drawText ("A/R  1 sec", juce::Rectangle<float> (tx, ay2 + gh, tw, std::max (hr - gh, 0.0f)), juce::Justification::centredLeft, true);
    }

    const juce::Rectangle<float> strip (cx + 8.0f, cy + ch - 20.0f, std::max (cw - 16.0f, 0.0f), 18.0f);
    // Logarithmic fill: 1:1 is empty, about 4.47:1 is half and 20:1 is full. Dragging the ratio
    // works on the same scale, so equal travel gives equal changes in fill.
    const float z = std::log (c.ratio) / std::log (20.0f);
    g.setColour (colour.withAlpha (0.14f));
    g.fillRoundedRectangle (strip, 3.0f);
    g.setColour (colour.withAlpha (0.25f));
    g.fillRoundedRectangle (strip.withWidth (std::max (z * strip.getWidth(), 0.0f)), 3.0f);
    g.setFont (dynamicsFont (11.0f));
    g.setColour (text);
    g.drawText (juce::String (c.ratio, 2) + ":1", strip, juce::Justification::centred, true);
}

//==============================================================================
bool MasteringDynamicsVisual::inPlot (juce::Point<float> p) const noexcept
{
    const auto geo = geometry();
    // The right and bottom edges are excluded, so a point on them is not part of the plot.
    return p.x >= geo.left && p.x < geo.left + geo.width && p.y >= geo.top && p.y < geo.top + geo.plotHeight;
}

int MasteringDynamicsVisual::columnAt (float x) const noexcept
{
    for (int k = 0; k < numColumns(); ++k)
    {
        const auto area = bandArea (k);
        // Both edges count, so a point exactly on a shared edge belongs to the lower band.
        if (x >= area.getX() && x <= area.getRight())
            return k;
    }
    return -1;
}

int MasteringDynamicsVisual::cardAt (juce::Point<float> p) const noexcept
{
    const auto geo = geometry();
    // The gaps between cards belong to no card and give -1.
    for (int k = 0; k < numColumns(); ++k)
        if (geo.card (k, numColumns()).contains (p))
            return k;
    return -1;
}

float MasteringDynamicsVisual::ratioZoneLine() const noexcept
{
    // All cards share one top and height, so the first stands for them all. The zone begins 4 px
    // above the painted strip. The line also lies below the whole plot, so a y test against it
    // sends any point in the plot to the threshold.
    const auto card = geometry().card (0, numColumns());
    return card.getBottom() - 24.0f;
}

bool MasteringDynamicsVisual::focusBand (int band)
{
    focusedBand = settings.multiband ? std::clamp (band, 0, 3) : 0;
    repaint();
    if (! onBandSelected)
        return true;
    juce::Component::SafePointer<MasteringDynamicsVisual> alive (this);
    // Runs a copy because deleting the display would destroy the std::function while it is still
    // executing. Callers have to stop using members when this returns false.
    const auto callback = onBandSelected;
    callback (focusedBand);
    return alive != nullptr;
}

bool MasteringDynamicsVisual::commitEdit (bool commit)
{
    // The owner may delete this display inside the callback: it is called through copies and
    // nothing of the display is touched once it is gone.
    settings = sanitize (settings);
    repaint();
    if (! onEdit)
        return true;
    juce::Component::SafePointer<MasteringDynamicsVisual> alive (this);
    const auto callback = onEdit;
    const auto edited = settings;
    callback (edited, commit);
    return alive != nullptr;
}

void MasteringDynamicsVisual::mouseDown (const juce::MouseEvent& e)
{
    dragMode = dragNone;
    dragIndex = -1;
    const auto p = e.position;
    int band = -1;
    if (inPlot (p))
    {
        // Dividers are tested before columns because they lie on the column edges and could not be
        // grabbed otherwise. Grabbing one leaves the focused band as it is.
        if (const int j = crossoverAt (p.x); j >= 0)
        {
            dragIndex = j;
            dragMode = dragCrossover;
            repaint();
            return;
        }
        band = columnAt (p.x);
        if (band < 0)
            return;
        dragMode = dragThreshold;
    }
    else
    {
        band = cardAt (p);
        if (band < 0)
            return;
        // The upper part of a card drags the threshold just as the plot does; only its foot drags
        // the ratio.
        dragMode = p.y > ratioZoneLine() ? dragRatio : dragThreshold;
    }
    dragIndex = band;
    // Recorded before focusBand(), whose callback may delete the display or replace its settings.
    dragStartValue = dragMode == dragRatio ? compressor (band).ratio : compressor (band).threshold;
    dragStartY = p.y;
    focusBand (band); // the last use of the display here: the owner may delete it inside
}

void MasteringDynamicsVisual::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;
    const auto geo = geometry();
    const float s = e.mods.isShiftDown() ? 0.15f : 1.0f;
    const auto p = e.position;
    // Works from the value and position at the press, not from the previous step, so rounding
    // doesn't build up and travel past a limit has to be undone before the value moves again. The
    // plot's height equals 60 dB: on a 236 px plot, 59 px up takes -20 to -5 dB, or to -17.75 with
    // Shift. Drags on a card use the same scale.
    if (dragMode == dragThreshold)
        compressorToEdit (dragIndex).threshold = std::clamp (dragStartValue + (dragStartY - p.y) / geo.plotHeight * 60.0f * s, -60.0f, 0.0f);
    else if (dragMode == dragRatio)
    {
        const float cardWidth = std::max (geo.width / (float) numColumns() - 6.0f, 40.0f);
        const float dx = (float) e.getDistanceFromDragStartX();
        // A card's width of travel multiplies the ratio by 20, so half a width takes 2:1 to about
        // 8.9:1. The 40 px minimum above keeps narrow cards from reacting too strongly.
        compressorToEdit (dragIndex).ratio = std::clamp (dragStartValue * std::pow (20.0f, s * dx / cardWidth), 1.0f, 20.0f);
    }
    else if (dragMode == dragCrossover)
    {
        const int j = dragIndex;
        auto& xo = settings.dynamicsCrossover;
        // Follows the pointer's absolute position through the inverse of xOfFrequency().
        const float u = (p.x - geo.left) / std::max (geo.width, 1.0f);
        const float f = u < 0.0f ? 20.0f : 20.0f * std::pow (1000.0f, u);
        // Keeps a factor of at least 1.1 to each neighbour, which is never pushed along: between
        // 200 and 2200 Hz the middle crossover can move from 220 to 2000 Hz. The outer two are
        // limited by 30 Hz and 18 kHz instead.
        const float lo = j == 0 ? 30.0f : 1.1f * xo[(size_t) j - 1];
        const float hi = j == 2 ? 18000.0f : xo[(size_t) j + 1] / 1.1f;
        // If the neighbours are so close that lo exceeds hi, a frequency below lo still gives lo;
        // std::clamp does not allow limits in that order.
        xo[(size_t) j] = f < lo ? lo : std::min (f, hi);
    }
    commitEdit (false);
}

void MasteringDynamicsVisual::mouseUp (const juce::MouseEvent&)
{
    // The drag is cleared before the commit, as the callback may delete the display. A press on a
    // target commits even without movement, while one that hit nothing does not.
    const bool wasDragging = dragMode != dragNone;
    dragMode = dragNone;
    dragIndex = -1;
    if (wasDragging)
        commitEdit (true);
}

void MasteringDynamicsVisual::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // On a divider this falls through to cardAt(), which finds no card inside the plot, so a
    // double click there changes nothing.
    const int band = inPlot (p) && crossoverAt (p.x) < 0 ? columnAt (p.x) : cardAt (p);
    if (band < 0)
        return;
    auto& c = compressorToEdit (band);
    if (p.y <= ratioZoneLine())
        c.threshold = DynamicsBand {}.threshold;
    else
        c.ratio = DynamicsBand {}.ratio;
    // The reset value is already in settings; it is sanitised and sent only if the display
    // survived the selection callback.
    if (focusBand (band))
        commitEdit (true);
}

void MasteringDynamicsVisual::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.position;
    if (! std::isfinite (wheel.deltaY))
        return;
    // Dividers are not tested here, so the wheel over one adjusts the threshold of the column
    // beneath it.
    const int band = inPlot (p) ? columnAt (p.x) : cardAt (p);
    if (band < 0)
        return;
    // A deltaY of 0.1 moves the threshold by 1 dB or the ratio by 0.2, and a tenth of that with
    // Shift. Each wheel event is committed as a finished edit, since no release follows it.
    const float step = wheel.deltaY * (e.mods.isShiftDown() ? 1.0f : 10.0f);
    auto& c = compressorToEdit (band);
    if (p.y <= ratioZoneLine())
        c.threshold = std::clamp (c.threshold + step, -60.0f, 0.0f);
    else
        c.ratio = std::clamp (c.ratio + 0.2f * step, 1.0f, 20.0f);
    if (focusBand (band))
        commitEdit (true);
}

} // namespace orvel::mastering
