/*
 * Draws the maximizer's settings and metering and lets the mouse edit them: peak and gain
 * reduction histories with the ceiling line on the left; release, static gain and stereo link
 * panels on the right. Geometry::forBounds derives the layout from the component's bounds on each
 * use, so painting, label areas and hit testing agree. A press chooses a drag mode, each move
 * writes one clamped value into the settings, and notify hands a copy to the owner, uncommitted
 * while dragging and committed on release or double-click. Because the owner may delete the
 * display in that callback, notify has to stay the last step of a handler.
 */
#include "mastering/editor/displays/MasteringMaximizerVisual.h"

#include <cmath>

namespace orvel::mastering
{
namespace
{
// Teal marks the output history and the release, gain and link curves; salmon marks the ceiling
// and the gain reduction.
const juce::Colour maximizerTeal (0xFF80E5CA);
const juce::Colour maximizerSalmon (0xFFEFA994);

/** A linear peak in dB, floored at -100 (0, negative and NaN peaks count as -100). */
float maximizerPeakDb (float peak) noexcept
{
    // Half scale, 0.5, gives about -6 dB, while 0.000001 would give -120 and is raised to -100.
    // The comparison is false for NaN, so log10 never sees NaN, zero or a negative value.
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
}

// The first point must open a sub-path: lineTo on an empty JUCE path would draw a line from the
// origin (0, 0).
void maximizerAddPoint (juce::Path& path, juce::Point<float> p, bool first)
{
    if (first)
        path.startNewSubPath (p);
    else
        path.lineTo (p);
}
} // namespace

MasteringMaximizerVisual::MasteringMaximizerVisual()
{
    setTooltip ("Drag ceiling, release, gain curve or stereo link to shape the output. Double-click restores Natural.");
}

// Replaces the settings even in the middle of a drag and leaves the drag mode alone, so the next
// move writes its value into the new state. Like the other two setters it requests no repaint.
void MasteringMaximizerVisual::setState (const MasteringState& state)
{
    settings = sanitize (state);
}

void MasteringMaximizerVisual::setMeters (const MeterSnapshot& newMeters)
{
    meters = newMeters;
}

void MasteringMaximizerVisual::setSnapshot (const MasteringVisualSnapshot& snapshot)
{
    visual = snapshot;
}

// Index 6 is this module's slot, in the enabled flags here as in the gain reduction meters.
bool MasteringMaximizerVisual::isBypassed() const noexcept
{
    return settings.globalBypassed || ! settings.enabled[6];
}

//==============================================================================
MasteringMaximizerVisual::Geometry MasteringMaximizerVisual::Geometry::forBounds (juce::Rectangle<int> bounds) noexcept
{
    // Example for 592 x 376: the plot is 500 x 300 from (46, 38), the history is 348 wide, and the
    // side panels start at x 416 and are 130 wide. Bounds of 92 x 76 or less clamp to a zero size,
    // so callers test isEmpty before they draw or divide.
    Geometry geo;
    geo.plotWidth = (float) std::max (0, bounds.getWidth() - 92);
    geo.height = (float) std::max (0, bounds.getHeight() - 76);
    geo.left = (float) bounds.getX() + 46.0f;
    geo.top = (float) bounds.getY() + 38.0f;
    geo.bottom = geo.top + geo.height;
    // The side column starts at 74 % of the plot width; the 22 px taken off here are the gap in
    // front of it.
    geo.historyWidth = std::max (0.0f, 0.74f * geo.plotWidth - 22.0f);
    geo.historyRight = geo.left + geo.historyWidth;
    geo.sideLeft = geo.left + 0.74f * geo.plotWidth;
    geo.sideWidth = geo.plotWidth - 0.74f * geo.plotWidth;
    geo.releaseHeight = std::max (0.0f, geo.height - 0.67f * geo.height);
    // The gain box spans 51 % to 79 % of the plot height. The drive drag repeats the 0.28 and
    // relies on gainTop, so these have to change together.
    geo.gainTop = geo.top + 0.51f * geo.height;
    geo.gainHeight = std::max (0.0f, 0.28f * geo.height);
    geo.gainBottom = geo.gainTop + geo.gainHeight;
    geo.linkY = geo.top + geo.height - 8.0f;
    geo.linkCentre = geo.sideLeft + 0.5f * geo.sideWidth;
    return geo;
}

// The scale runs from -48 dB at the bottom to +12 dB at the top, so 0 dB lies at 80 % of the
// height. NaN is tested first because clamp would pass it through into the coordinate.
float MasteringMaximizerVisual::Geometry::yOfLevelDb (float db) const noexcept
{
    const float share = std::isnan (db) ? 0.0f : std::clamp ((db + 48.0f) / 60.0f, 0.0f, 1.0f);
    return bottom - share * height;
}

float MasteringMaximizerVisual::Geometry::yOfPeak (float peak) const noexcept
{
    return yOfLevelDb (maximizerPeakDb (peak));
}

float MasteringMaximizerVisual::Geometry::yOfGainReduction (float db) const noexcept
{
    // 0 dB lies on the top edge and -18 dB or lower at 35 % of the height; -9 dB gives r = 0.5, or
    // 17.5 % down.
    const float r = db <= 0.0f ? std::min (-db, 18.0f) / 18.0f : 0.0f; // positive and NaN values at the top
    return top + r * height * 0.35f;
}

// Maps -36 to +12 dB across the panel, with 0 dB at three quarters. Unlike gainCurveY it doesn't
// clamp, so the caller has to stay within that range.
float MasteringMaximizerVisual::Geometry::gainCurveX (float inputDb) const noexcept
{
    return sideLeft + (inputDb + 36.0f) / 48.0f * sideWidth;
}

float MasteringMaximizerVisual::Geometry::gainCurveY (float outputDb) const noexcept
{
    return gainBottom - std::clamp ((outputDb + 36.0f) / 48.0f, 0.0f, 1.0f) * gainHeight;
}

//==============================================================================
juce::String MasteringMaximizerVisual::ceilingText() const
{
    return "CEILING " + juce::String (settings.maximizer.ceiling, 1) + " dBTP";
}

juce::String MasteringMaximizerVisual::gainReductionText() const
{
    const float gr = meters.moduleGainReductionDb[6];
    // A non-finite meter value is shown as a dash instead of a number.
    return "GR " + (std::isfinite (gr) ? juce::String (gr, 1) : juce::String ("-")) + " dB";
}

juce::Rectangle<float> MasteringMaximizerVisual::ceilingLabelBox (const Geometry& geo) const noexcept
{
    // The box follows the ceiling line and ends 4 px above it.
    const float yc = geo.yOfLevelDb (settings.maximizer.ceiling);
    return { geo.left + 8.0f, yc - 22.0f, 180.0f, 18.0f };
}

juce::Rectangle<float> MasteringMaximizerVisual::gainReductionLabelBox (const Geometry& geo) noexcept
{
    return { geo.historyRight - 130.0f, geo.top, 130.0f, 20.0f };
}

namespace
{
/** Where a one-line text drawn in a box at the display's label font lies, with a margin. */
juce::Rectangle<float> maximizerTextArea (const juce::String& text, juce::Rectangle<float> box, bool rightAligned)
{
    // Must equal the 11 px height paint() sets before it draws these labels, or the cut-out in the
    // reduction trace would no longer fit the text.
    const juce::Font font (11.0f);
    // Text wider than its box is shortened when drawn, so the area is never wider than the box
    // before the 3 px margin is added.
    const float w = std::min (font.getStringWidthFloat (text), box.getWidth());
    const float h = std::min (font.getHeight(), box.getHeight());
    const juce::Rectangle<float> area (rightAligned ? box.getRight() - w : box.getX(), box.getCentreY() - h * 0.5f, w, h);
    return area.expanded (3.0f);
}
} // namespace

juce::Rectangle<float> MasteringMaximizerVisual::getCeilingLabelArea() const
{
    const auto geo = Geometry::forBounds (getLocalBounds());
    return geo.isEmpty() ? juce::Rectangle<float>() : maximizerTextArea (ceilingText(), ceilingLabelBox (geo), false);
}

juce::Rectangle<float> MasteringMaximizerVisual::getGainReductionLabelArea() const
{
    const auto geo = Geometry::forBounds (getLocalBounds());
    return geo.isEmpty() ? juce::Rectangle<float>() : maximizerTextArea (gainReductionText(), gainReductionLabelBox (geo), true);
}

bool MasteringMaximizerVisual::canDrawPlot() const noexcept
{
    return ! Geometry::forBounds (getLocalBounds()).isEmpty();
}

void MasteringMaximizerVisual::paint (juce::Graphics& g)
{
    const auto text = findColour (juce::Label::textColourId);
    const auto background = findColour (juce::ResizableWindow::backgroundColourId).darker (0.22f);
    // Filled before the size check, so a display too small for the plot still paints its
    // background.
    g.fillAll (background);

    const auto geo = Geometry::forBounds (getLocalBounds());
    if (geo.isEmpty())
        return;

    const bool bypassed = isBypassed();
    const float activeAlpha = bypassed ? 0.3f : 0.9f;
    const auto& m = settings.maximizer;
    const float S = geo.sideLeft, Ws = geo.sideWidth, H = geo.height;

    g.setFont (g.getCurrentFont().withHeight (11.0f));
    g.setColour (text.withAlpha (0.6f));
    g.drawText ("CHAIN PEAK HISTORY    INPUT / OUTPUT", juce::Rectangle<float> (geo.left, 7.0f, geo.historyWidth, 20.0f),
                juce::Justification::centredLeft, true);
    g.drawText (bypassed ? "MAXIMIZER BYPASSED" : "RELEASE SHAPE", juce::Rectangle<float> (S, 7.0f, Ws, 20.0f),
                juce::Justification::centredLeft, true);

    for (int k = 0; k <= 5; ++k)
    {
        // Each step of k is 12 dB, a fifth of the 60 dB range, which keeps these lines in step
        // with yOfLevelDb. Rounding puts them on whole pixels.
        const float y = std::round (geo.bottom - 0.2f * (float) k * H);
        g.setColour (text.withAlpha (0.08f));
        g.drawLine (geo.left, y, geo.historyRight, y, 1.0f);
        g.setColour (text.withAlpha (0.5f));
        g.drawText (juce::String (-48 + 12 * k), juce::Rectangle<float> (3.0f, y - 8.0f, 35.0f, 16.0f),
                    juce::Justification::centredRight, true);
    }

    const char* timeLabels[] = { "-2.56s", "-1.92s", "-1.28s", "-0.64s", "NOW" };
    for (int k = 0; k <= 4; ++k)
    {
        const float x = std::round (geo.left + 0.25f * (float) k * geo.historyWidth);
        g.setColour (text.withAlpha (0.07f));
        g.drawLine (x, geo.top, x, geo.bottom, 1.0f);
        g.setColour (text.withAlpha (0.5f));
        g.drawText (timeLabels[k], juce::Rectangle<float> (x - 22.0f, geo.bottom + 6.0f, 44.0f, 16.0f),
                    juce::Justification::centred, true);
    }

    // Strokes the trace and fills the area below it. The area path starts and ends on the bottom
    // edge, so closing it runs along the baseline.
    const auto drawPeaks = [&] (const std::array<float, MasteringVisualSnapshot::historyLength>& peaks, juce::Colour fill,
                                juce::Colour line, float thickness)
    {
        juce::Path stroke, area;
        area.startNewSubPath (geo.left, geo.bottom);
        for (int k = 0; k < MasteringVisualSnapshot::historyLength; ++k)
        {
            // Index 0 lands on the left edge and index 255 on the right, under NOW, so the
            // histories are read oldest first. The 255 is a literal and must stay historyLength -
            // 1; the reduction trace uses it too.
            const juce::Point<float> p (geo.left + (float) k / 255.0f * geo.historyWidth, geo.yOfPeak (peaks[(size_t) k]));
            maximizerAddPoint (stroke, p, k == 0);
            area.lineTo (p);
        }
        area.lineTo (geo.historyRight, geo.bottom);
        area.closeSubPath();
        g.setColour (fill);
        g.fillPath (area);
        g.setColour (line);
        g.strokePath (stroke, juce::PathStrokeType (thickness));
    };
    drawPeaks (visual.inputPeakHistory, text.withAlpha (0.09f), text.withAlpha (0.4f), 1.0f);
    drawPeaks (visual.outputPeakHistory, maximizerTeal.withAlpha (0.15f), maximizerTeal.withAlpha (0.95f), 1.7f);

    const float yc = geo.yOfLevelDb (m.ceiling);
    g.setColour (maximizerSalmon.withAlpha (activeAlpha));
    g.drawLine (geo.left, yc, geo.historyRight, yc, 1.5f);
    g.fillEllipse (geo.historyRight - 6.0f, yc - 6.0f, 12.0f, 12.0f);
    g.drawText (ceilingText(), ceilingLabelBox (geo), juce::Justification::centredLeft, true);

    juce::Path reduction;
    for (int k = 0; k < MasteringVisualSnapshot::historyLength; ++k)
        maximizerAddPoint (reduction,
                  { geo.left + (float) k / 255.0f * geo.historyWidth, geo.yOfGainReduction (visual.gainReductionHistoryDb[(size_t) k]) },
                  k == 0);
    {
        // The trace passes behind the two labels, so that they stay readable.
        juce::Graphics::ScopedSaveState keepClip (g);
        // Excluding a region changes the clip of the whole context; the saved state restores it at
        // the end of this block, before the GR label is drawn inside that very area.
        for (const auto& label : { getCeilingLabelArea(), getGainReductionLabelArea() })
            g.excludeClipRegion (label.getSmallestIntegerContainer());
        g.setColour (maximizerSalmon.withAlpha (0.75f));
        g.strokePath (reduction, juce::PathStrokeType (1.5f));
    }
    g.setColour (maximizerSalmon.withAlpha (0.75f));
    g.drawText (gainReductionText(), gainReductionLabelBox (geo), juce::Justification::centredRight, true);

    // Release panel: the gain recovering over two seconds, the release time marked at e^-1.
    const float Hr = geo.releaseHeight;
    g.setColour (text.withAlpha (0.08f));
    for (int k = 0; k <= 3; ++k)
    {
        const float y = geo.top + (float) k / 3.0f * Hr;
        g.drawLine (S, y, S + Ws, y, 1.0f);
    }
    juce::Path release;
    for (int n = 0; n <= 128; ++n)
    {
        const float t = (float) n / 128.0f * 2000.0f;
        // The curve starts at the panel's bottom at t = 0 and rises towards the top as the
        // exponential decays. The division needs a release above zero; dragging keeps it at 10 ms
        // or more.
        maximizerAddPoint (release, { S + (float) n / 128.0f * Ws, geo.top + std::exp (-t / m.release) * Hr }, n == 0);
    }
    g.setColour (maximizerTeal.withAlpha (activeAlpha));
    g.strokePath (release, juce::PathStrokeType (2.5f));
    const float rx = S + std::clamp (m.release / 2000.0f, 0.0f, 1.0f) * Ws;
    g.drawLine (std::round (rx), geo.top, std::round (rx), geo.top + Hr, 1.0f);
    // At t = release the curve has exp(-1), about 0.368, of the height left, so the dot sits on
    // it: a release of 500 ms puts it a quarter across.
    g.fillEllipse (rx - 5.0f, geo.top + 0.36787945f * Hr - 5.0f, 10.0f, 10.0f);
    // A plot lower than about 250 px has no room between the panels for their texts: each text
    // that would run into a neighbour moves to a free place (inside its panel, or below the link).
    const juce::Rectangle<float> staticLabel (S, geo.gainTop - 19.0f, Ws, 16.0f);
    juce::Rectangle<float> releaseLabel (S, geo.top + Hr + 7.0f, Ws, 20.0f);
    auto releaseJustification = juce::Justification::centredLeft;
    // The two boxes meet once 0.18 of the plot height is less than 46 px, which is below about 256
    // px.
    if (releaseLabel.intersects (staticLabel))
    {
        releaseLabel = { S, geo.top + Hr - 18.0f, Ws - 4.0f, 16.0f };
        releaseJustification = juce::Justification::centredRight;
    }
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    g.drawText (juce::String (juce::roundToInt (m.release)) + " ms", releaseLabel, releaseJustification, true);

    // Static gain curve: the output level over the input level with the drive and the ceiling.
    g.setFont (g.getCurrentFont().withHeight (10.0f));
    g.setColour (text.withAlpha (0.65f));
    g.drawText ("STATIC GAIN / CEILING", staticLabel, juce::Justification::centredLeft, true);
    g.setColour (text.withAlpha (0.18f));
    g.drawRect (juce::Rectangle<float> (S, geo.gainTop, Ws, geo.gainHeight), 0.5f);
    // Both axes cover -36 to +12 dB, so this diagonal is unity gain and the curve's distance from
    // it shows the drive.
    g.drawLine (S, geo.gainBottom, S + Ws, geo.gainTop, 0.7f);
    juce::Path curve;
    for (int k = 0; k <= 100; ++k)
    {
        const float input = -36.0f + 0.48f * (float) k;
        // With +6 dB drive and a -1 dB ceiling, an input of -20 dB gives -14, and from -7 dB
        // upwards the curve stays flat at -1.
        maximizerAddPoint (curve, { geo.gainCurveX (input), geo.gainCurveY (std::min (input + m.drive, m.ceiling)) }, k == 0);
    }
    g.setColour (maximizerTeal.withAlpha (activeAlpha));
    g.strokePath (curve, juce::PathStrokeType (2.0f));
    // At a link of 1 the bar reaches the two end dots, 10 px inside the panel; at 0 it has no
    // length.
    const float Ly = geo.linkY, C = geo.linkCentre, half = (0.5f * Ws - 10.0f) * m.stereoLink;
    const juce::Rectangle<float> linkRow (S, Ly - 6.0f, Ws, 12.0f);
    juce::Rectangle<float> linkLabel (S, Ly - 23.0f, Ws, 18.0f);
    // The link label is placed first because the drive label is then tested against its final
    // position. It drops below the bar when the plot is lower than about 157 px.
    if (linkLabel.getY() < geo.gainBottom + 2.0f)
        linkLabel = { S, Ly + 7.0f, Ws, 16.0f };
    juce::Rectangle<float> driveLabel (S, geo.gainBottom + 3.0f, Ws, 18.0f);
    // Moves the drive text into the top of the gain box if it would touch the link bar or its
    // label.
    if (driveLabel.intersects (linkRow) || driveLabel.intersects (linkLabel))
        driveLabel = { S + 4.0f, geo.gainTop + 2.0f, Ws - 8.0f, 16.0f };
    g.setFont (g.getCurrentFont().withHeight (11.0f));
    g.drawText ((m.drive >= 0.0f ? "+" : "") + juce::String (m.drive, 1) + " dB drive", driveLabel, juce::Justification::centredLeft, true);

    // Link: a bar growing from the centre to both ends with the link.
    g.setColour (text.withAlpha (0.2f));
    g.drawLine (S + 10.0f, Ly, S + Ws - 10.0f, Ly, 2.0f);
    g.setColour (maximizerTeal.withAlpha (bypassed ? 0.3f : 0.85f));
    g.drawLine (C - half, Ly, C + half, Ly, 3.0f);
    g.fillEllipse (S + 10.0f - 5.0f, Ly - 5.0f, 10.0f, 10.0f);
    g.fillEllipse (S + Ws - 10.0f - 5.0f, Ly - 5.0f, 10.0f, 10.0f);
    g.setFont (g.getCurrentFont().withHeight (10.0f));
    g.drawText ("L / R LINK  " + juce::String (juce::roundToInt (m.stereoLink * 100.0f)) + "%", linkLabel,
                juce::Justification::centred, true);
    g.drawText ("INPUT / OUTPUT: latency aligned   |   GR: 0 to -18 dB downward", juce::Rectangle<int> (46, getHeight() - 20, getWidth() - 92, 16),
                juce::Justification::centredLeft, true);
}

//==============================================================================
bool MasteringMaximizerVisual::notify (bool commit)
{
    // The owner may delete this display inside the callback: it is called through a copy, with a
    // copy of the settings, and nothing of the display is touched once it is gone.
    if (! onEdit)
        return true;
    // SafePointer becomes null when the component is destroyed, which makes the result reliable
    // after the callback. The std::function is copied because deleting the display would otherwise
    // destroy it while it runs.
    juce::Component::SafePointer<MasteringMaximizerVisual> alive (this);
    const auto callback = onEdit;
    const auto edited = settings;
    callback (edited, commit);
    return alive != nullptr;
}

void MasteringMaximizerVisual::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press that hits no control can't continue an earlier drag.
    dragMode = dragNone;
    const auto geo = Geometry::forBounds (getLocalBounds());
    if (geo.isEmpty())
        return;

    const float x = e.position.x, y = e.position.y;
    const bool inHeight = y >= geo.top && y < geo.bottom;
    // The ceiling is grabbed within 14 px above or below its line, anywhere along the history's
    // width.
    if (x >= geo.left && x < geo.historyRight && inHeight && std::abs (y - geo.yOfLevelDb (settings.maximizer.ceiling)) < 14.0f)
        dragMode = dragCeiling;
    else if (x >= geo.sideLeft && x < geo.left + geo.plotWidth && inHeight)
    {
        const float f = (y - geo.top) / geo.height;
        // The side column is split by height without gaps: at a plot height of 300, the first 135
        // px set the release, the next 120 the drive and the rest the link.
        dragMode = f < 0.45f ? dragRelease : (f < 0.85f ? dragDrive : dragLink);
    }
    // Applies the pressed position at once, so a click without movement already sets the value and
    // reports an uncommitted edit.
    mouseDrag (e);
}

// Only the choice of mode depends on where the press was: later moves may leave the panel, and the
// clamps hold the value in range.
void MasteringMaximizerVisual::mouseDrag (const juce::MouseEvent& e)
{
    const auto geo = Geometry::forBounds (getLocalBounds());
    auto& m = settings.maximizer;
    const float x = e.position.x, y = e.position.y;
    if (! geo.isEmpty())
    {
        switch (dragMode)
        {
            // Inverse of yOfLevelDb: a pointer at 75 % of the height from the bottom gives 45 - 48
            // = -3 dB.
            case dragCeiling: m.ceiling = std::clamp ((geo.bottom - y) / geo.height * 60.0f - 48.0f, -12.0f, 0.0f); break;
            case dragRelease: m.release = std::clamp ((x - geo.sideLeft) / geo.sideWidth * 2000.0f, 10.0f, 2000.0f); break;
            case dragDrive:
            {
                // Places the point under the pointer on the static curve.
                const float input = std::clamp ((x - geo.sideLeft) / geo.sideWidth, 0.0f, 1.0f) * 48.0f - 36.0f;
                // Inverse of gainCurveY without its clamp. In the centre of the box input and
                // output are both -12 dB, so the drive is 0; at the top edge above that point the
                // output is +12 and the drive 24.
                const float output = ((y - geo.gainTop) / (-0.28f * geo.height) + 1.0f) * 48.0f - 36.0f;
                m.drive = std::clamp (output - input, -12.0f, 24.0f);
                break;
            }
            case dragLink: m.stereoLink = std::clamp ((x - geo.sideLeft) / geo.sideWidth, 0.0f, 1.0f); break;
            default: break;
        }
    }
    // Requested before notify, after which the display may no longer exist.
    repaint();
    if (dragMode != dragNone && ! geo.isEmpty())
        notify (false);
}

void MasteringMaximizerVisual::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == dragNone)
        return;
    // Reset before the callback, since the member can't be touched afterwards. A press that
    // started no drag returns above and commits nothing.
    dragMode = dragNone;
    notify (true);
}

void MasteringMaximizerVisual::mouseDoubleClick (const juce::MouseEvent&)
{
    // Resets the maximizer's values alone, to their defaults; the other modules and the bypass
    // flags keep theirs. It applies anywhere in the component and is committed at once.
    settings.maximizer = MasteringState::Maximizer {};
    repaint();
    notify (true);
}

} // namespace orvel::mastering
