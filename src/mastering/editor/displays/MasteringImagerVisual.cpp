/*
 * Shows and edits the stereo width of four frequency bands split by three crossovers, beside a
 * vectorscope and above a correlation bar. The setters repair or convert what they receive and
 * request a repaint; setSnapshot already reduces spectrum and samples to plain fractions and
 * points, so paint only has to scale them. Drawing and hit-testing read the same geometry. A press
 * picks either a divider or a band, drag steps change the settings copy, and every edit leaves
 * through commitEdit, which the mouse handlers call last because the owner may delete the display
 * there.
 */
#include "mastering/editor/displays/MasteringImagerVisual.h"

#include "mastering/editor/EditorLook.h"
#include "mastering/editor/displays/MasteringBandColours.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{
namespace
{
juce::Font imagerFont (float height)
{
    return editorLook::font (false, height);
}

float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

MasteringImagerVisual::MasteringImagerVisual()
{
    setTooltip ("Drag a band up or down to change its stereo width. Drag a divider to move a crossover. Double-click a band "
                "for 100% width. Shift gives fine control. The vectorscope shows real output samples.");
    // An opaque component has to cover all of its area, which is why paint fills the background
    // before it decides whether there is room for a plot.
    setOpaque (true);
}

void MasteringImagerVisual::setState (const MasteringState& state)
{
    settings = sanitize (state);
    repaint();
}

void MasteringImagerVisual::setMeters (const MeterSnapshot& newMeters)
{
    meters = newMeters;
    repaint();
}

void MasteringImagerVisual::setSnapshot (const MasteringVisualSnapshot& snapshot)
{
    // Without a valid snapshot only the counts are cleared. The arrays keep old values, but paint
    // reads no more entries than the counts allow.
    if (snapshot.valid)
    {
        for (size_t k = 0; k < spectrum.size(); ++k)
        {
            // Maps -90..0 dB to 0..1, so -45 dB becomes 0.5, half the plot height.
            const float v = (snapshot.outputSpectrumDb[k] + 90.0f) / 90.0f;
            // The finite test comes before the clamp, which would pass a NaN on into the path.
            spectrum[k] = std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
        }
        for (size_t j = 0; j < scope.size(); ++j)
        {
            // Equal channels give a point on the vertical axis and opposite ones a point on the
            // horizontal: 0.8 and 0.8 become (0, 0.8), while 0.8 and -0.8 become (-0.8, 0).
            const float l = finiteOrZero (snapshot.scopeLeft[j]), r = finiteOrZero (snapshot.scopeRight[j]);
            // Side to the right, mid upwards; halved so a full-scale channel stays finite too.
            scope[j] = { r / 2.0f - l / 2.0f, l / 2.0f + r / 2.0f };
        }
        spectrumCount = 128;
        scopeCount = 256;
    }
    else
    {
        spectrumCount = 0;
        scopeCount = 0;
    }
    repaint();
}

bool MasteringImagerVisual::isActive() const noexcept
{
    // Only changes the title and how strongly the bands are drawn; the mouse still edits a
    // bypassed module.
    return ! settings.globalBypassed && settings.enabled[moduleImager];
}

//==============================================================================
MasteringImagerVisual::Geometry MasteringImagerVisual::Geometry::forSize (int width, int height) noexcept
{
    // At 800 x 400 the side area is 200 px wide and starts at 588. The plot ends at 570, so it is
    // 558 px wide, with 311 px of height.
    Geometry geo;
    const float W = (float) width, H = (float) height;
    geo.hasSide = width >= 440;
    if (geo.hasSide)
    {
        // A quarter of the width, held between 125 and 230 px: 440 px wide gives 125 instead of
        // 110, and the upper limit applies from 920 px.
        geo.sideWidth = W / 4.0f < 125.0f ? 125.0f : std::min (230.0f, W / 4.0f);
        geo.sideHeight = std::max (1.0f, H - 89.0f);
        geo.sideLeft = W - geo.sideWidth - 12.0f;
    }
    const float right = geo.hasSide ? W - geo.sideWidth - 30.0f : W - 12.0f;
    // At least one pixel, so that mouseDrag can divide by it in a component of any size.
    geo.plotWidth = std::max (1.0f, right - 12.0f);
    geo.plotHeight = std::max (1.0f, H - 89.0f);
    geo.bottom = top + geo.plotHeight;
    return geo;
}

float MasteringImagerVisual::Geometry::xOfFrequency (float hz) const noexcept
{
    // NaN and anything below 20 Hz go to the left edge and values above 20 kHz to the right one,
    // so dividers stay inside the plot. About 632 Hz is the middle.
    const float r = hz < 20.0f || std::isnan (hz) ? 0.0f : std::log (std::min (hz, 20000.0f) / 20.0f) / std::log (1000.0f);
    return left + plotWidth * r;
}

float MasteringImagerVisual::Geometry::yOfWidth (float w) const noexcept
{
    // Width 0 is the bottom, 1 (100 %) the middle and 2 the top of the plot.
    return bottom - (w / 2.0f) * plotHeight;
}

juce::Rectangle<float> MasteringImagerVisual::Geometry::scopeSquare() const noexcept
{
    // Becomes zero when the side area is absent or too low, which leaves an empty square in place
    // of a negative size.
    const float d = std::max (0.0f, std::min (sideWidth - 12.0f, sideHeight - 25.0f));
    const float cx = sideLeft + sideWidth / 2.0f, cy = top + sideHeight / 2.0f;
    return { cx - d / 2.0f, cy - d / 2.0f, d, d };
}

juce::Range<float> MasteringImagerVisual::bandEdges (int band) const noexcept
{
    const auto geo = geometry();
    const int i = std::clamp (band, 0, 3);
    // The outer bands have no crossover on their outer side and use the plot's edge.
    const float l = i == 0 ? Geometry::left : geo.xOfFrequency (settings.imagerCrossover[(size_t) i - 1]);
    const float r = i == 3 ? Geometry::left + geo.plotWidth : geo.xOfFrequency (settings.imagerCrossover[(size_t) i]);
    // The right edge is kept from falling left of the left one, so the length that paint divides
    // up is not negative even if two crossovers coincide.
    return { l, std::max (l, r) };
}

int MasteringImagerVisual::bandAt (float x) const noexcept
{
    const auto geo = geometry();
    // The right edge counts as inside here but not in inPlot, which the mouse handlers ask first.
    if (x < Geometry::left || x > Geometry::left + geo.plotWidth)
        return -1;
    // Relies on ascending crossovers: the first divider to the right of x ends the band. A point
    // exactly on a divider belongs to the band above it.
    for (int k = 0; k < 3; ++k)
        if (x < geo.xOfFrequency (settings.imagerCrossover[(size_t) k]))
            return k;
    return 3;
}

int MasteringImagerVisual::crossoverAt (float x) const noexcept
{
    const auto geo = geometry();
    // When two dividers are both closer than 8 px, the lower one is taken.
    for (int k = 0; k < 3; ++k)
        if (std::abs (x - geo.xOfFrequency (settings.imagerCrossover[(size_t) k])) < 8.0f)
            return k;
    return -1;
}

bool MasteringImagerVisual::inPlot (juce::Point<float> p) const noexcept
{
    const auto geo = geometry();
    return p.x >= Geometry::left && p.y >= Geometry::top && p.x < Geometry::left + geo.plotWidth && p.y < Geometry::top + geo.plotHeight;
}

//==============================================================================
bool MasteringImagerVisual::canDrawPlot() const noexcept
{
    // This minimum also decides whether anything but the background is painted.
    return getWidth() >= 180 && getHeight() >= 180;
}

void MasteringImagerVisual::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    const auto text = findColour (juce::Label::textColourId);
    const auto dim = text.withMultipliedAlpha (0.55f);
    g.fillAll (background);
    const int W = getWidth(), H = getHeight();
    if (! canDrawPlot())
        return;

    const auto geo = geometry();
    const bool active = isActive();
    const float left = Geometry::left, top = Geometry::top, pw = geo.plotWidth, ph = geo.plotHeight, bottom = geo.bottom;

    g.setFont (imagerFont (11.0f));
    g.setColour (text);
    g.drawText (active ? "MULTIBAND STEREO WIDTH" : "STEREO WIDTH  /  BYPASSED", juce::Rectangle<int> (12, 5, W - 24, 19),
                juce::Justification::centredLeft, true);

    // Draws each band completely before the next. Grid, spectrum and dividers follow, so they lie
    // on top of all four.
    for (int i = 0; i < 4; ++i)
    {
        const auto colour = masteringBandColour (i);
        const float w = settings.width[(size_t) i], yW = geo.yOfWidth (w);
        const auto edges = bandEdges (i);
        const float xL = edges.getStart(), xR = edges.getEnd(), bw = edges.getLength(), cx = xL + bw / 2.0f;

        g.setColour (colour.withAlpha (i == dragBand ? 0.11f : 0.05f));
        g.fillRect (juce::Rectangle<float> (xL, top, bw, ph));
        g.setColour (colour.withAlpha (active ? 0.1f : 0.04f));
        // The tint fills from the width line down to the bottom, inset by a pixel so neighbouring
        // bands stay apart.
        g.fillRect (juce::Rectangle<float> (xL + 1.0f, yW, std::max (0.0f, bw - 2.0f), bottom - yW));

        // The spread fan: wider bands open further.
        const float a = std::max (0.012f, 0.51f * w);
        const juce::Point<float> apex (cx, bottom - 9.0f);
        // The first limit keeps each half of the fan within 0.44 of the band's width, the second
        // within the plot's height. A band 200 px wide at width 1 has a = 0.51 and a radius of
        // about 88 / 0.488 = 180 px. The small minimum of a keeps the sine above zero at width 0,
        // where the height limit takes over.
        const float radius = std::min (0.44f * bw / std::sin (a), 0.78f * ph);
        juce::Path fan;
        // Beginning at the apex makes the arc join it with a straight line, and closing the path
        // adds the other side of the wedge.
        fan.startNewSubPath (apex);
        fan.addCentredArc (apex.x, apex.y, radius, radius, 0.0f, -a, a);
        fan.closeSubPath();
        g.setColour (colour.withAlpha (0.065f));
        g.fillPath (fan);
        g.setColour (colour.withAlpha (0.22f));
        g.strokePath (fan, juce::PathStrokeType (1.0f));
        // The spokes use the arc's convention, angles measured clockwise from straight up, hence
        // sine for x and minus cosine for y.
        for (const float angle : { -a, -a / 2.0f, 0.0f, a / 2.0f, a })
            g.drawLine (apex.x, apex.y, apex.x + radius * std::sin (angle), apex.y - radius * std::cos (angle), 0.65f);

        // Names are left out of narrow bands, where they would be cut off.
        if (bw > 40.0f)
        {
            g.setColour (colour);
            g.setFont (imagerFont (9.0f));
            g.drawText (masteringBandName (i), juce::Rectangle<float> (xL + 3.0f, 32.0f, std::max (0.0f, bw - 6.0f), std::min (16.0f, std::max (0.0f, ph - 6.0f))),
                        juce::Justification::centred, true);
        }

        g.setColour (colour.withAlpha (active ? 0.95f : 0.4f));
        g.drawLine (xL + 2.0f, yW, xR - 2.0f, yW, i == dragBand ? 2.4f : 1.6f);
        g.fillEllipse (cx - 4.5f, yW - 4.5f, 9.0f, 9.0f);

        g.setColour (colour);
        g.setFont (imagerFont (11.0f));
        // The percentages stand in four equal columns and not under their bands, so they stay
        // readable when crossovers squeeze a band.
        g.drawText (juce::String (juce::roundToInt (w * 100.0f)) + "%",
                    juce::Rectangle<float> (left + (float) i * pw / 4.0f, bottom + 20.0f, pw / 4.0f, 18.0f), juce::Justification::centred, true);
    }

    const struct
    {
        float y, alpha;
        const char* label;
    } gridLines[] = { { bottom, 0.2f, "0%" }, { bottom - ph / 2.0f, 0.45f, "100%" }, { bottom - ph, 0.2f, "200%" } };
    g.setFont (imagerFont (9.0f));
    for (const auto& line : gridLines)
    {
        const float y = std::round (line.y);
        g.setColour (dim.withAlpha (line.alpha));
        g.drawHorizontalLine ((int) y, left, left + pw);
        g.setColour (dim);
        // Keeps the lowest label from running into the row under the plot and the highest from
        // rising above 46 px.
        const float ly = std::max (46.0f, std::min (y + 3.0f, bottom - 14.0f));
        g.drawText (line.label, juce::Rectangle<float> (15.0f, ly, 34.0f, 12.0f), juce::Justification::left, true);
    }

    // Needs two points, since the spacing divides by the count less one. The first point lies on
    // the left edge and the last on the right.
    if (spectrumCount > 1)
    {
        juce::Path trace;
        for (int j = 0; j < spectrumCount; ++j)
        {
            const juce::Point<float> p (left + pw * (float) j / (float) (spectrumCount - 1), bottom - spectrum[(size_t) j] * ph);
            if (j == 0)
                trace.startNewSubPath (p);
            else
                trace.lineTo (p);
        }
        g.setColour (text.withAlpha (0.22f));
        g.strokePath (trace, juce::PathStrokeType (1.0f));
    }

    for (int k = 0; k < 3; ++k)
    {
        const float hz = settings.imagerCrossover[(size_t) k], xc = geo.xOfFrequency (hz);
        g.setColour (text.withAlpha (k == dragCrossover ? 1.0f : 0.5f));
        g.drawLine (xc, top, xc, bottom, 1.0f);
        g.fillRoundedRectangle (xc - 4.0f, top + ph / 2.0f - 12.0f, 8.0f, 24.0f, 3.0f);
        const juce::Rectangle<float> plate (xc - 25.0f, bottom + 2.0f, 50.0f, 16.0f);
        // The background plate hides what is beneath, so where two dividers come close the later
        // label covers the earlier one and stays legible.
        g.setColour (background);
        g.fillRoundedRectangle (plate, 3.0f);
        g.setColour (text);
        g.setFont (imagerFont (10.0f));
        g.drawText (masteringFrequencyLabel (hz), plate, juce::Justification::centred, true);
    }

    if (geo.hasSide)
    {
        const auto square = geo.scopeSquare();
        const float d = square.getWidth(), R = d / 2.0f, cx = square.getCentreX(), cy = square.getCentreY();
        g.setColour (dim.withAlpha (0.28f));
        g.drawEllipse (square, 1.0f);
        // d - R equals R, so this ring has half the diameter of the outer one.
        g.drawEllipse (square.withSizeKeepingCentre (std::max (0.0f, d - R), std::max (0.0f, d - R)), 0.6f);
        g.drawLine (cx - R, cy, cx + R, cy, 0.6f);
        g.drawLine (cx, cy - R, cx, cy + R, 0.6f);
        // 0.707 is the sine of 45 degrees, which ends the diagonals on the circle. A signal in the
        // left channel alone lies on the one towards the upper left, the right channel alone
        // towards the upper right.
        const float o = 0.707f * R;
        g.drawLine (cx - o, cy - o, cx + o, cy + o, 0.5f);
        g.drawLine (cx + o, cy - o, cx - o, cy + o, 0.5f);

        float m = 0.0f;
        for (int j = 0; j < scopeCount; ++j)
            m = std::max (m, std::hypot (scope[(size_t) j].x, scope[(size_t) j].y));
        // The limit prevents a division by zero and keeps near silence from being blown up to full
        // size.
        if (scopeCount >= 2 && m > 1.0e-5f)
        {
            // Scales the furthest point to 92 % of the radius: with R = 100 and a peak of 0.5 the
            // factor is 184. The trace therefore shows the shape of the signal and not its level.
            const float k = 0.92f * R / m;
            juce::Path trace;
            for (int j = 0; j < scopeCount; ++j)
            {
                const juce::Point<float> p (cx + scope[(size_t) j].x * k, cy - scope[(size_t) j].y * k);
                if (j == 0)
                    trace.startNewSubPath (p);
                else
                    trace.lineTo (p);
            }
            // A wide faint stroke under a thin strong one gives the trace a soft glow.
            g.setColour (masteringBandColour (0).withAlpha (0.13f));
            g.strokePath (trace, juce::PathStrokeType (3.0f));
            g.setColour (masteringBandColour (0).withAlpha (0.7f));
            g.strokePath (trace, juce::PathStrokeType (0.9f));
        }
        else
        {
            g.setColour (dim);
            g.setFont (imagerFont (10.0f));
            g.drawText ("No stereo signal", square, juce::Justification::centred, true);
        }
        g.setColour (dim);
        g.setFont (imagerFont (9.0f));
        g.drawText ("OUTPUT VECTORSCOPE / AUTO", juce::Rectangle<float> (geo.sideLeft, bottom + 20.0f, geo.sideWidth, 15.0f),
                    juce::Justification::centred, true);
        g.drawText ("M", juce::Rectangle<float> (cx - 8.0f, cy - R - 14.0f, 16.0f, 12.0f), juce::Justification::centred, true);
    }

    // Correlation along the bottom edge.
    const float h = (float) std::min (H, 19), rowTop = (float) H - h;
    // The right end of the row, 12 px inside the component. The bar below stops 36 px before it to
    // leave room for the 33 px readout.
    const float rx = 12.0f + (float) std::max (0, W - 24);
    g.setColour (dim);
    g.setFont (imagerFont (9.0f));
    g.drawText ("CORRELATION", juce::Rectangle<float> (12.0f, rowTop, 90.0f, h), juce::Justification::centredLeft, true);
    // A non-finite reading is shown as 1.
    const float c = std::isfinite (meters.correlation) ? std::clamp (meters.correlation, -1.0f, 1.0f) : 1.0f;
    const float trackTop = rowTop + 6.0f, bw = std::max (0.0f, std::max (0.0f, rx - 107.0f) - 36.0f), bh = std::max (0.0f, h - 12.0f);
    g.setColour (dim.withAlpha (0.17f));
    g.fillRoundedRectangle (107.0f, trackTop, bw, bh, 2.0f);
    // -1 is the left end, 0 the middle and 1 the right end. The bar grows from the middle towards
    // the value, so its start and length come from min and abs for either sign. With a 645 px
    // track, 0.5 lies at 590.75 and the middle at 429.5.
    const float xc = 107.0f + (1.0f + c) / 2.0f * bw, mid = 107.0f + bw / 2.0f;
    g.setColour (masteringBandColour (c < 0.0f ? 3 : 0));
    g.fillRoundedRectangle (std::min (xc, mid), trackTop, std::abs (xc - mid), bh, 2.0f);
    g.fillRect (juce::Rectangle<float> (xc - 1.0f, trackTop - 2.0f, 2.0f, bh + 4.0f));
    const float readoutWidth = (float) std::min (W - 24, 33);
    g.drawText (juce::String (c, 2), juce::Rectangle<float> (rx - readoutWidth, rowTop, readoutWidth, h), juce::Justification::centredRight, true);
}

//==============================================================================
bool MasteringImagerVisual::commitEdit (bool commit)
{
    // The owner may delete this display inside the callback: it is called through copies and
    // nothing of the display is touched once it is gone.
    settings = sanitize (settings);
    // Requested before the callback, after which the component may be gone.
    repaint();
    // True means that the display still exists, which is certain when nothing was called.
    if (! onEdit)
        return true;
    juce::Component::SafePointer<MasteringImagerVisual> alive (this);
    const auto callback = onEdit;
    const auto edited = settings;
    callback (edited, commit);
    // After false a caller must not touch any member. The mouse handlers make this call their last
    // step and so need not look at the result.
    return alive != nullptr;
}

void MasteringImagerVisual::mouseDown (const juce::MouseEvent& e)
{
    // Both are reset first, so a press outside the plot cannot continue an earlier drag.
    dragBand = -1;
    dragCrossover = -1;
    const auto p = e.position;
    if (! inPlot (p))
        return;
    // Dividers go first: within 8 px of one, a press moves the crossover and leaves the band's
    // width alone.
    dragCrossover = crossoverAt (p.x);
    if (dragCrossover < 0)
    {
        dragBand = bandAt (p.x);
        if (dragBand >= 0)
            dragStartWidth = settings.width[(size_t) dragBand];
        // Drag steps are measured from this position and the width at the press, not from the
        // previous event, so the limits at 0 and 2 do not shift the band against the pointer.
        dragStartY = p.y;
    }
}

void MasteringImagerVisual::mouseDrag (const juce::MouseEvent& e)
{
    const auto geo = geometry();
    const auto p = e.position;
    if (dragCrossover >= 0)
    {
        const int k = dragCrossover;
        auto& xo = settings.imagerCrossover;
        // Neighbouring crossovers keep a ratio of at least 1.1. With 200 Hz below and 5000 Hz
        // above, the middle one moves between 220 and about 4545 Hz. The outer limits are 30 Hz
        // and 18 kHz.
        const float lo = k == 0 ? 30.0f : 1.1f * xo[(size_t) k - 1];
        const float hi = k == 2 ? 18000.0f : xo[(size_t) k + 1] / 1.1f;
        const float u = (p.x - Geometry::left) / geo.plotWidth;
        const float f = u < 0.0f ? 20.0f : 20.0f * std::pow (1000.0f, std::min (1.0f, u));
        // Written without std::clamp, whose result is undefined if the lower limit exceeds the
        // upper one.
        xo[(size_t) k] = f < lo ? lo : std::min (hi, f);
    }
    else if (dragBand >= 0)
    {
        const float gain = e.mods.isShiftDown() ? 0.15f : 1.0f;
        // The plot's full height stands for 2.0, or 200 %. In a component 400 px high, 31.1 px
        // upwards add 0.2, and with Shift 0.03. Shift scales the whole distance since the press,
        // not just the latest step.
        const float w = dragStartWidth + (dragStartY - p.y) / std::max (1.0f, (float) getHeight() - 89.0f) * 2.0f * gain;
        settings.width[(size_t) dragBand] = std::clamp (w, 0.0f, 2.0f);
    }
    else
        return;
    commitEdit (false);
}

void MasteringImagerVisual::mouseUp (const juce::MouseEvent&)
{
    // Remembered before the indices are cleared, as they must be reset before commitEdit runs the
    // callback. A press without movement commits as well.
    const bool wasDragging = dragCrossover >= 0 || dragBand >= 0;
    dragBand = -1;
    dragCrossover = -1;
    if (wasDragging)
        commitEdit (true);
}

void MasteringImagerVisual::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Near a divider a double-click does nothing, matching the press, which would have picked the
    // crossover there.
    if (! inPlot (p) || crossoverAt (p.x) >= 0)
        return;
    const int band = bandAt (p.x);
    if (band < 0)
        return;
    settings.width[(size_t) band] = 1.0f;
    commitEdit (true);
}

void MasteringImagerVisual::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.position;
    // A NaN delta would pass through the clamp below into the stored width.
    if (! inPlot (p) || ! std::isfinite (wheel.deltaY))
        return;
    // The wheel ignores dividers and changes the band under the pointer even close to one.
    const int band = bandAt (p.x);
    if (band < 0)
        return;
    auto& w = settings.width[(size_t) band];
    // A delta of 0.2 changes the width by 0.1, ten percentage points, or by two with Shift.
    w = std::clamp (w + wheel.deltaY * (e.mods.isShiftDown() ? 0.1f : 0.5f), 0.0f, 2.0f);
    // Each wheel step is a finished gesture of its own, so it commits at once.
    commitEdit (true);
}

} // namespace orvel::mastering
